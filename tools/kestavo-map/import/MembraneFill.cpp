#include "import/MembraneFill.h"

#include "cli/Errors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

namespace kestavo::map {
namespace {

// Sweeps before and after each coarser correction.
constexpr int smoothSweeps = 2;
// The cycles stop when one's coarse correction moves no sample by more than a tenth of a height
// unit, or after four: a full multigrid first guess leaves little to do, and on a whole map four
// cycles bring the fill within about 0.2 m of the exact membrane, which no step shows.
constexpr int mostCycles = 4;
constexpr float tolerance = 0.1f;

// A grid of samples, some of them fixed (`known` non-zero).
struct Level {
    int width = 0;
    int height = 0;
    std::vector<float> values;
    std::vector<unsigned char> known;
};

std::size_t at(int width, int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
}

// Calls visit(sum, count) with the sum of the neighbours of (x, y) that lie inside the grid and
// how many there are: at the grid's edge the membrane keeps no slope across it.
template <typename Visit>
void neighbours(const float* values, int width, int height, int x, int y, Visit&& visit) {
    const float* p = values + at(width, x, y);
    if (x > 0 && y > 0 && x + 1 < width && y + 1 < height) {
        visit(p[-1] + p[1] + p[-width] + p[width], 4.0f);
        return;
    }
    float sum = 0.0f;
    float count = 0.0f;
    if (x > 0) {
        sum += p[-1];
        count += 1.0f;
    }
    if (x + 1 < width) {
        sum += p[1];
        count += 1.0f;
    }
    if (y > 0) {
        sum += p[-width];
        count += 1.0f;
    }
    if (y + 1 < height) {
        sum += p[width];
        count += 1.0f;
    }
    visit(sum, count);
}

// Relaxes the free samples of one colour (those with x + y % 2 == colour) in row y towards
// sum(neighbour - sample) = rhs; no rhs means 0. With `measure`, returns the largest change.
float relaxRow(Level& level, const std::vector<float>* rhs, int y, int colour, bool measure) {
    float largest = 0.0f;
    const int width = level.width;
    float* row = level.values.data() + at(width, 0, y);
    const unsigned char* fixed = level.known.data() + at(width, 0, y);
    const float* b = rhs != nullptr ? rhs->data() + at(width, 0, y) : nullptr;
    const int first = (y + colour) % 2;
    auto edge = [&](int x) {
        if (fixed[x] != 0) {
            return;
        }
        neighbours(level.values.data(), width, level.height, x, y, [&](float sum, float count) {
            if (count > 0.0f) {
                const float value = (sum - (b != nullptr ? b[x] : 0.0f)) / count;
                largest = std::max(largest, std::fabs(value - row[x]));
                row[x] = value;
            }
        });
    };
    if (y == 0 || y + 1 == level.height || width < 3) {
        for (int x = first; x < width; x += 2) {
            edge(x);
        }
        return measure ? largest : 0.0f;
    }
    if (first == 0) {
        edge(0);
    }
    const float* up = row - width;
    const float* down = row + width;
    for (int x = first == 0 ? 2 : 1; x + 1 < width; x += 2) {
        if (fixed[x] == 0) {
            const float sum = up[x] + down[x] + row[x - 1] + row[x + 1];
            const float value = 0.25f * (sum - (b != nullptr ? b[x] : 0.0f));
            if (measure) {
                largest = std::max(largest, std::fabs(value - row[x]));
            }
            row[x] = value;
        }
    }
    if ((width - 1 - first) % 2 == 0) {
        edge(width - 1);
    }
    return measure ? largest : 0.0f;
}

// One red-black Gauss-Seidel sweep over the free samples: samples of one colour depend only on
// those of the other, so a row's samples do not wait on each other, and the second colour of a
// row follows the first colour of the row below in the same pass over memory (the same result
// as two passes). With `measure`, returns the largest change (0 otherwise).
float sweep(Level& level, const std::vector<float>* rhs, bool measure = false) {
    float largest = 0.0f;
    for (int y = 0; y <= level.height; ++y) {
        if (y < level.height) {
            largest = std::max(largest, relaxRow(level, rhs, y, 0, measure));
        }
        if (y > 0) {
            largest = std::max(largest, relaxRow(level, rhs, y - 1, 1, measure));
        }
    }
    return largest;
}

// Sets (or adds to) the free samples of `fine` the bilinear surface through `coarse`, whose
// cell (x, y) covers fine samples 2x, 2x + 1 and 2y, 2y + 1. Returns the largest value added.
float interpolate(const Level& coarse, Level& fine, bool add) {
    float largest = 0.0f;
    // Where each fine column falls between coarse ones, worked out once for all rows.
    std::vector<int> x0s(static_cast<std::size_t>(fine.width));
    std::vector<int> x1s(x0s.size());
    std::vector<float> fxs(x0s.size());
    for (int x = 0; x < fine.width; ++x) {
        const float cx = std::clamp(0.5f * static_cast<float>(x) - 0.25f, 0.0f,
                                    static_cast<float>(coarse.width - 1));
        const int x0 = std::min(static_cast<int>(cx), coarse.width - 1);
        x0s[x] = x0;
        x1s[x] = std::min(x0 + 1, coarse.width - 1);
        fxs[x] = cx - static_cast<float>(x0);
    }
    for (int y = 0; y < fine.height; ++y) {
        const float cy = std::clamp(0.5f * static_cast<float>(y) - 0.25f, 0.0f,
                                    static_cast<float>(coarse.height - 1));
        const int y0 = std::min(static_cast<int>(cy), coarse.height - 1);
        const int y1 = std::min(y0 + 1, coarse.height - 1);
        const float fy = cy - static_cast<float>(y0);
        const float* top = coarse.values.data() + at(coarse.width, 0, y0);
        const float* bottom = coarse.values.data() + at(coarse.width, 0, y1);
        float* row = fine.values.data() + at(fine.width, 0, y);
        const unsigned char* fixed = fine.known.data() + at(fine.width, 0, y);
        for (int x = 0; x < fine.width; ++x) {
            if (fixed[x] != 0) {
                continue;
            }
            const float fx = fxs[x];
            const float upper = top[x0s[x]] * (1.0f - fx) + top[x1s[x]] * fx;
            const float lower = bottom[x0s[x]] * (1.0f - fx) + bottom[x1s[x]] * fx;
            const float value = upper * (1.0f - fy) + lower * fy;
            row[x] = add ? row[x] + value : value;
            largest = std::max(largest, std::fabs(value));
        }
    }
    return largest;
}

Level halfSize(const Level& fine) {
    Level out;
    out.width = (fine.width + 1) / 2;
    out.height = (fine.height + 1) / 2;
    out.values.assign(static_cast<std::size_t>(out.width) * out.height, 0.0f);
    out.known.assign(out.values.size(), 0);
    return out;
}

// Calls visit(coarse index, fine index) for every child of every coarse cell.
template <typename Visit> void forEachChild(const Level& coarse, const Level& fine, Visit&& visit) {
    for (int y = 0; y < fine.height; ++y) {
        for (int x = 0; x < fine.width; ++x) {
            visit(at(coarse.width, x / 2, y / 2), at(fine.width, x, y));
        }
    }
}

// Small enough to solve by sweeping alone.
bool smallest(const Level& level) {
    return std::max(level.width, level.height) <= 4;
}

void sweepToRest(Level& level, const std::vector<float>* rhs) {
    for (int i = 0; i < 1000 && sweep(level, rhs, true) > 0.0f; ++i) {
    }
}

float correct(Level& level, const std::vector<float>* rhs);

// A first guess from coarse to fine: each coarser level holds the mean of the known samples
// under each cell (unknown where there are none), is solved, and its membrane, drawn through
// the next finer level's unknown samples, is corrected there by one V-cycle (a full multigrid).
void firstGuess(Level& level) {
    if (smallest(level)) {
        double sum = 0.0;
        int count = 0;
        for (std::size_t i = 0; i < level.values.size(); ++i) {
            if (level.known[i] != 0) {
                sum += level.values[i];
                ++count;
            }
        }
        for (std::size_t i = 0; i < level.values.size(); ++i) {
            if (level.known[i] == 0) {
                level.values[i] = static_cast<float>(sum / count);
            }
        }
        sweepToRest(level, nullptr);
        return;
    }
    Level coarse = halfSize(level);
    std::vector<float> counts(coarse.values.size(), 0.0f);
    forEachChild(coarse, level, [&](std::size_t c, std::size_t f) {
        if (level.known[f] != 0) {
            coarse.values[c] += level.values[f];
            counts[c] += 1.0f;
        }
    });
    for (std::size_t c = 0; c < counts.size(); ++c) {
        if (counts[c] > 0.0f) {
            coarse.values[c] /= counts[c];
            coarse.known[c] = 1;
        }
    }
    firstGuess(coarse);
    interpolate(coarse, level, false);
    correct(level, nullptr);
}

// One multigrid V-cycle on sum(neighbour - sample) = rhs: smooth, carry the remaining error's
// equation to the coarser level (a cell is free there only when all its children are, since the
// correction is 0 at known samples), solve it there the same way, and add the correction.
float correct(Level& level, const std::vector<float>* rhs) {
    if (smallest(level)) {
        sweepToRest(level, rhs);
        return 0.0f;
    }
    for (int i = 0; i < smoothSweeps; ++i) {
        sweep(level, rhs);
    }
    Level coarse = halfSize(level);
    forEachChild(coarse, level, [&](std::size_t c, std::size_t f) {
        coarse.known[c] = coarse.known[c] | level.known[f];
    });
    std::vector<float> coarseRhs(coarse.values.size(), 0.0f);
    const float* values = level.values.data();
    const int width = level.width;
    for (int y = 0; y < level.height; ++y) {
        const float* row = values + at(width, 0, y);
        const unsigned char* fixed = level.known.data() + at(width, 0, y);
        const unsigned char* coarseFixed = coarse.known.data() + at(coarse.width, 0, y / 2);
        float* coarseRow = coarseRhs.data() + at(coarse.width, 0, y / 2);
        const float* b = rhs != nullptr ? rhs->data() + at(width, 0, y) : nullptr;
        const bool inner = y > 0 && y + 1 < level.height;
        for (int x = 0; x < width; ++x) {
            if (fixed[x] != 0 || coarseFixed[x / 2] != 0) {
                continue;
            }
            const float bx = b != nullptr ? b[x] : 0.0f;
            if (inner && x > 0 && x + 1 < width) {
                // Differences first: sums of heights near 6000 would drown the residual in
                // rounding, and the coarse levels would spread that noise over the whole fill.
                const float v = row[x];
                const float residual = (row[x - 1] - v) + (row[x + 1] - v) + (row[x - width] - v) +
                                       (row[x + width] - v);
                coarseRow[x / 2] += bx - residual;
            } else {
                neighbours(values, width, level.height, x, y, [&](float sum, float count) {
                    coarseRow[x / 2] += bx - (sum - count * row[x]);
                });
            }
        }
    }
    correct(coarse, &coarseRhs);
    const float largest = interpolate(coarse, level, true);
    for (int i = 0; i < smoothSweeps; ++i) {
        sweep(level, rhs);
    }
    return largest;
}

// Coarse to fine, then V-cycles until one's coarse correction moves no sample by more than
// `tolerance`.
void solve(Level& level) {
    firstGuess(level);
    for (int cycle = 0; cycle < mostCycles; ++cycle) {
        if (correct(level, nullptr) <= tolerance) {
            break;
        }
    }
}

// How far the grid is widened beyond each edge before the solve.
constexpr int margin = 256;

// The grid with `padX` columns and `padY` rows added on each side. The known samples continue
// beyond the edge as their mirror image turned upside down about the edge sample, which keeps
// their slope across it; the rest is unknown. Without this the membrane would meet the grid's
// edge level (no slope across it) while the data beside it runs on with its own slope, and
// where the two meet the membrane creases.
// Only the rectangle `part` of the widened grid is made (in its coordinates, which start at
// -padX, -padY).
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

Level widen(const std::vector<float>& values, const std::vector<unsigned char>& known, int width,
            int height, const Rect& part) {
    Level out;
    out.width = part.width;
    out.height = part.height;
    out.values.assign(static_cast<std::size_t>(out.width) * out.height, 0.0f);
    out.known.assign(out.values.size(), 0);
    // Mirrors index i of a line of n about its ends: the mirrored index and the end's.
    auto mirror = [](int i, int n, int& inside, int& end) {
        if (i < 0) {
            inside = -i;
            end = 0;
            return true;
        }
        if (i >= n) {
            inside = 2 * (n - 1) - i;
            end = n - 1;
            return true;
        }
        inside = i;
        end = i;
        return false;
    };
    for (int y = part.y; y < part.y + part.height; ++y) {
        int yIn = 0;
        int yEnd = 0;
        const bool outY = mirror(y, height, yIn, yEnd);
        for (int x = part.x; x < part.x + part.width; ++x) {
            int xIn = 0;
            int xEnd = 0;
            const bool outX = mirror(x, width, xIn, xEnd);
            const std::size_t o = at(out.width, x - part.x, y - part.y);
            // f(x) = 2 f(end) - f(inside), along each axis that leaves the grid.
            float value = 0.0f;
            bool isKnown = true;
            auto add = [&](int sx, int sy, float weight) {
                const std::size_t i = at(width, sx, sy);
                isKnown = isKnown && known[i] != 0;
                value += weight * values[i];
            };
            if (outX && outY) {
                add(xEnd, yEnd, 4.0f);
                add(xIn, yEnd, -2.0f);
                add(xEnd, yIn, -2.0f);
                add(xIn, yIn, 1.0f);
            } else if (outX) {
                add(xEnd, yIn, 2.0f);
                add(xIn, yIn, -1.0f);
            } else if (outY) {
                add(xIn, yEnd, 2.0f);
                add(xIn, yIn, -1.0f);
            } else {
                add(xIn, yIn, 1.0f);
            }
            if (isKnown) {
                out.values[o] = value;
                out.known[o] = 1;
            }
        }
    }
    return out;
}

// The parts of the widened grid to solve, each holding whole gaps (4-connected unknown samples,
// which the membrane couples only through their known neighbours) and a ring of known samples
// around them: the membrane there meets only that ring, so the known samples beyond it need no
// work, and a few voids or a sliver past the data cost what they cover, not the whole grid.
// Unknown samples within a margin of an edge make unknown ones beyond it, so a part then
// reaches to the widened grid's edge. Gaps are gathered by blocks: a gap spans blocks that
// touch, and parts that overlap are joined until none do, so every unknown sample of a part has
// its whole gap in it.
std::vector<Rect> partsToSolve(const std::vector<unsigned char>& known, int width, int height,
                               int padX, int padY) {
    constexpr int block = 64;
    const int across = (width + block - 1) / block;
    const int down = (height + block - 1) / block;
    struct Extent {
        int x0 = std::numeric_limits<int>::max();
        int x1 = -1;
        int y0 = std::numeric_limits<int>::max();
        int y1 = -1;
        bool empty() const { return x1 < 0; }
        void add(const Extent& e) {
            x0 = std::min(x0, e.x0);
            x1 = std::max(x1, e.x1);
            y0 = std::min(y0, e.y0);
            y1 = std::max(y1, e.y1);
        }
    };
    std::vector<Extent> blocks(static_cast<std::size_t>(across) * static_cast<std::size_t>(down));
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = known.data() + at(width, 0, y);
        for (int bx = 0; bx < across; ++bx) {
            const int end = std::min(width, (bx + 1) * block);
            int first = bx * block;
            while (first < end && row[first] != 0) {
                ++first;
            }
            if (first == end) {
                continue;
            }
            int last = end - 1;
            while (row[last] != 0) {
                --last;
            }
            Extent& e = blocks[at(across, bx, y / block)];
            e.add(Extent{first, last, y, y});
        }
    }
    // Blocks holding unknown samples, joined with the eight around them.
    std::vector<int> label(blocks.size(), -1);
    std::vector<Rect> parts;
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < blocks.size(); ++start) {
        if (blocks[start].empty() || label[start] >= 0) {
            continue;
        }
        Extent gap;
        label[start] = static_cast<int>(parts.size());
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t b = stack.back();
            stack.pop_back();
            gap.add(blocks[b]);
            const int bx = static_cast<int>(b % across);
            const int by = static_cast<int>(b / across);
            for (int ny = std::max(0, by - 1); ny <= std::min(down - 1, by + 1); ++ny) {
                for (int nx = std::max(0, bx - 1); nx <= std::min(across - 1, bx + 1); ++nx) {
                    const std::size_t n = at(across, nx, ny);
                    if (!blocks[n].empty() && label[n] < 0) {
                        label[n] = label[start];
                        stack.push_back(n);
                    }
                }
            }
        }
        Rect part;
        part.x = gap.x0 <= padX ? -padX : gap.x0 - 1;
        part.y = gap.y0 <= padY ? -padY : gap.y0 - 1;
        const int right = gap.x1 >= width - 1 - padX ? width + padX : gap.x1 + 2;
        const int bottom = gap.y1 >= height - 1 - padY ? height + padY : gap.y1 + 2;
        part.width = right - part.x;
        part.height = bottom - part.y;
        parts.push_back(part);
    }
    auto overlap = [](const Rect& a, const Rect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    };
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                if (!overlap(parts[i], parts[j])) {
                    continue;
                }
                Rect& a = parts[i];
                const Rect& b = parts[j];
                const int right = std::max(a.x + a.width, b.x + b.width);
                const int bottom = std::max(a.y + a.height, b.y + b.height);
                a.x = std::min(a.x, b.x);
                a.y = std::min(a.y, b.y);
                a.width = right - a.x;
                a.height = bottom - a.y;
                parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j));
                joined = true;
                --j;
            }
        }
    }
    return parts;
}

} // namespace

void fillMembrane(std::vector<float>& values, int width, int height,
                  const std::vector<unsigned char>& known) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (width < 1 || height < 1 || values.size() != count || known.size() != count) {
        throw MapError("cannot fill a " + std::to_string(width) + " x " + std::to_string(height) +
                       " grid from " + std::to_string(values.size()) + " heights");
    }
    if (std::none_of(known.begin(), known.end(), [](unsigned char k) { return k != 0; })) {
        throw MapError("no height is known to fill the rest from");
    }
    if (std::all_of(known.begin(), known.end(), [](unsigned char k) { return k != 0; })) {
        return;
    }
    const int padX = std::min(margin, width - 1);
    const int padY = std::min(margin, height - 1);
    for (const Rect& part : partsToSolve(known, width, height, padX, padY)) {
        Level wide = widen(values, known, width, height, part);
        solve(wide);
        for (int y = std::max(0, part.y); y < std::min(height, part.y + part.height); ++y) {
            for (int x = std::max(0, part.x); x < std::min(width, part.x + part.width); ++x) {
                const std::size_t i = at(width, x, y);
                if (known[i] == 0) {
                    values[i] = wide.values[at(wide.width, x - part.x, y - part.y)];
                }
            }
        }
    }
}

} // namespace kestavo::map
