#include "generate/Generator.h"

#include "generate/Landscape.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace kestavo::map {

HeightGrid generateLandscape(const GeneratorOptions& options, const ProgressFn& progress) {
    if (options.size < 2) {
        throw std::invalid_argument("map size must be at least 2");
    }
    const Landscape landscape(options.seed);
    HeightGrid grid;
    grid.size = options.size;
    const auto n = static_cast<std::size_t>(options.size);
    grid.heights.resize(n * n);

    const double half = 0.5 * static_cast<double>(options.size - 1);
    std::vector<double> xs(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = (static_cast<double>(i) - half) * terrainSpacing;
    }

    // Rows are handed out one at a time so both cores stay busy to the end; every sample
    // depends only on its position, so who computes it does not matter.
    std::atomic<int> nextRow{0};
    std::atomic<int> rowsDone{0};
    // Whichever thread finishes a row reports it: on a busy machine one thread may do nearly
    // all the rows, and progress must not stall while it does. A count that arrives after a
    // larger one is dropped, so the reports only ever grow.
    std::mutex reportLock;
    int lastPercent = -1;
    auto work = [&]() {
        Landscape::Scratch scratch = landscape.makeScratch();
        for (int row = nextRow++; row < options.size; row = nextRow++) {
            const double z = xs[static_cast<std::size_t>(row)];
            float* out = grid.heights.data() + static_cast<std::size_t>(row) * n;
            for (std::size_t col = 0; col < n; ++col) {
                out[col] = static_cast<float>(landscape.height(xs[col], z, scratch));
            }
            const int done = ++rowsDone;
            if (progress) {
                const int percent = static_cast<int>(100LL * done / options.size);
                const std::lock_guard<std::mutex> hold(reportLock);
                if (percent > lastPercent) {
                    lastPercent = percent;
                    progress(done / static_cast<double>(options.size));
                }
            }
        }
    };

    // A failure in any share (a throwing progress report) stops the others and is passed on.
    std::exception_ptr failure;
    auto share = [&]() {
        try {
            work();
        } catch (...) {
            const std::lock_guard<std::mutex> hold(reportLock);
            if (!failure) {
                failure = std::current_exception();
            }
            nextRow = options.size;
        }
    };

    unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, static_cast<unsigned>(options.size));
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(share);
        } catch (const std::system_error&) {
            break; // fewer helpers only means slower; the rows are shared out all the same
        }
    }
    share();
    for (std::thread& t : helpers) {
        t.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (progress) {
        progress(1.0);
    }
    return grid;
}

} // namespace kestavo::map
