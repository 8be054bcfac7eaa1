/*
 * Measures the samples of a height file and words the result as a report with a verdict. Both
 * measuring functions feed a Tally, one in runs read from disk and the other in a single run from
 * memory, and take the HeightStats from its finish(). The Tally keeps a running position, so runs
 * must arrive in file order without gaps. The verdict comes from the counts and the layout, not
 * from the height range.
 */
#include "heightmap/HeightStats.h"

#include "heightfile/Repair.h"
#include "heightmap/InputFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace kestavo::map {

namespace {

// Counts the samples of a file laid out as `layout`, fed in order, a run at a time.
class Tally {
public:
    explicit Tally(const HeightFileLayout& layout) {
        stats.layout = layout;
        // Starting from the opposite infinities lets the first finite sample set both ends. With
        // no finite sample they stay infinite, so readers must check finiteCount first.
        stats.min = std::numeric_limits<double>::infinity();
        stats.max = -std::numeric_limits<double>::infinity();
        // The one or four samples under the origin.
        const std::uint64_t n = layout.size;
        if (n > 0) {
            const std::uint64_t hi = n / 2;
            // For N = 5 both lo and hi are 2, giving the single index 12. For N = 4 they are 1 and
            // 2, giving 5, 6, 9 and 10.
            const std::uint64_t lo = (n % 2 == 1) ? hi : hi - 1;
            for (std::uint64_t r : {lo, hi}) {
                for (std::uint64_t c : {lo, hi}) {
                    // Comparing with the last stored index is enough: repeats occur only for odd
                    // N, where all four combinations are the same sample.
                    if (centreCount == 0 || centreIndex[centreCount - 1] != r * n + c) {
                        centreIndex[centreCount++] = r * n + c;
                    }
                }
            }
        }
    }

    void add(const float* values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const double v = values[i];
            if (std::isnan(v)) {
                ++stats.nanCount;
            } else if (std::isinf(v)) {
                ++stats.infiniteCount;
            } else {
                ++stats.finiteCount;
                // A huge sample is still finite, so it also enters the sum and the range and shows
                // up in the reported minimum or maximum.
                if (!heightfile::usableHeight(values[i])) {
                    ++stats.hugeCount;
                }
                sum += v;
                stats.min = std::min(stats.min, v);
                stats.max = std::max(stats.max, v);
            }
        }
        for (int k = 0; k < centreCount; ++k) {
            // centreIndex counts from the start of the file, while values starts at sample number
            // done. With done = 8 and count = 4, index 9 is values[1].
            if (centreIndex[k] >= done && centreIndex[k] < done + count) {
                centreSum += values[static_cast<std::size_t>(centreIndex[k] - done)];
            }
        }
        done += count;
    }

    HeightStats finish() {
        if (stats.finiteCount > 0) {
            stats.mean = sum / static_cast<double>(stats.finiteCount);
        }
        // One NaN or infinity among the middle samples makes the whole sum non-finite, so this
        // single test covers all of them.
        stats.centre = centreCount > 0 && std::isfinite(centreSum)
                           ? centreSum / centreCount
                           : std::numeric_limits<double>::quiet_NaN();
        return stats;
    }

private:
    HeightStats stats;
    std::uint64_t centreIndex[4] = {};
    int centreCount = 0;
    std::uint64_t done = 0;
    double sum = 0.0;
    double centreSum = 0.0;
};

} // namespace

HeightStats measureHeightFile(const std::string& path) {
    InputFile file(path);
    const HeightFileLayout layout = layoutForBytes(file.size());
    Tally tally(layout);
    constexpr std::size_t chunkSamples = 1 << 18;
    std::vector<unsigned char> bytes(4 * chunkSamples);
    std::vector<float> values(chunkSamples);
    for (std::uint64_t done = 0; done < layout.samples;) {
        // The minimum is taken in 64 bits and is at most one chunk, so narrowing it to size_t
        // loses nothing.
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunkSamples, layout.samples - done));
        file.readExactly(bytes.data(), 4 * count);
        decodeLittleEndian(bytes.data(), count, values.data());
        tally.add(values.data(), count);
        done += count;
    }
    return tally.finish();
}

// The centre is located through the layout, so samples has to hold the layout's whole N x N block
// in row order.
HeightStats measureHeights(const HeightFileLayout& layout, const std::vector<float>& samples) {
    Tally tally(layout);
    tally.add(samples.data(), samples.size());
    return tally.finish();
}

std::string formatReport(const std::string& path, const HeightStats& stats) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    const HeightFileLayout& l = stats.layout;
    out << "file:           " << path << '\n'
        << "bytes:          " << l.bytes << '\n'
        << "size N:         " << l.size << '\n'
        << "samples:        " << l.samples << '\n'
        << "trailing bytes: " << l.trailingBytes << '\n';
    if (stats.finiteCount > 0) {
        out << "min height:     " << stats.min << '\n'
            << "max height:     " << stats.max << '\n'
            << "mean height:    " << stats.mean << '\n';
    } else {
        out << "min height:     n/a\n"
            << "max height:     n/a\n"
            << "mean height:    n/a\n";
    }
    if (std::isnan(stats.centre)) {
        out << "centre height:  n/a\n";
    } else {
        out << "centre height:  " << stats.centre << '\n';
    }
    out << "non-finite:     " << stats.nanCount << " NaN, " << stats.infiniteCount << " infinite\n";
    out << "beyond +-1e6:   " << stats.hugeCount << '\n';
    const std::string problems = stats.problems();
    out << "verdict:        " << (problems.empty() ? "ok" : "NOT usable: " + problems) << '\n';
    return out.str();
}

// The checks are independent, so several can be listed. A 7-byte file has N = 1 and 3 trailing
// bytes and gets both of the first two; an empty file gets only the first.
std::string HeightStats::problems() const {
    std::string found;
    auto add = [&](const std::string& problem) { found += (found.empty() ? "" : "; ") + problem; };
    if (layout.size < 2) {
        add("fewer than 2 x 2 samples");
    }
    if (layout.trailingBytes != 0) {
        add("length is not 4 * N * N");
    }
    if (nanCount + infiniteCount != 0) {
        add("non-finite samples");
    }
    if (hugeCount != 0) {
        add("heights beyond +-1e6");
    }
    return found;
}

} // namespace kestavo::map
