#include "import/MembraneFill.h"

#include "cli/Errors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace kestavo::map {
namespace {

// Sweeps after each step of the first guess, and before and after each coarser correction.
constexpr int guessSweeps = 4;
constexpr int smoothSweeps = 2;
// The cycles stop when one moves no sample by more than a tenth of a height unit (a metre
// or so at the slowest after four of them on a whole map, which no step shows).
constexpr int mostCycles = 6;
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

// One Gauss-Seidel sweep of sum(neighbour - sample) = rhs over the free samples; no rhs means
// 0. Returns the largest change.
float sweep(Level& level, const std::vector<float>* rhs) {
    float largest = 0.0f;
    const int width = level.width;
    for (int y = 0; y < level.height; ++y) {
        float* row = level.values.data() + at(width, 0, y);
        const unsigned char* fixed = level.known.data() + at(width, 0, y);
        const float* b = rhs != nullptr ? rhs->data() + at(width, 0, y) : nullptr;
        auto relax = [&](int x, float sum, float count) {
            const float change = ((sum - (b != nullptr ? b[x] : 0.0f)) / count - row[x]);
            row[x] += change;
            largest = std::max(largest, std::fabs(change));
        };
        auto edge = [&](int x) {
            if (fixed[x] == 0) {
                neighbours(level.values.data(), width, level.height, x, y,
                           [&](float sum, float count) {
                               if (count > 0.0f) {
                                   relax(x, sum, count);
                               }
                           });
            }
        };
        if (y == 0 || y + 1 == level.height || width < 3) {
            for (int x = 0; x < width; ++x) {
                edge(x);
            }
            continue;
        }
        edge(0);
        const float* up = row - width;
        const float* down = row + width;
        for (int x = 1; x + 1 < width; ++x) {
            if (fixed[x] == 0) {
                relax(x, up[x] + down[x] + row[x - 1] + row[x + 1], 4.0f);
            }
        }
        edge(width - 1);
    }
    return largest;
}

// Sets (or adds to) the free samples of `fine` the bilinear surface through `coarse`, whose
// cell (x, y) covers fine samples 2x, 2x + 1 and 2y, 2y + 1.
void interpolate(const Level& coarse, Level& fine, bool add) {
    for (int y = 0; y < fine.height; ++y) {
        const float cy = std::clamp(0.5f * static_cast<float>(y) - 0.25f, 0.0f,
                                    static_cast<float>(coarse.height - 1));
        const int y0 = std::min(static_cast<int>(cy), coarse.height - 1);
        const int y1 = std::min(y0 + 1, coarse.height - 1);
        const float fy = cy - static_cast<float>(y0);
        for (int x = 0; x < fine.width; ++x) {
            const std::size_t i = at(fine.width, x, y);
            if (fine.known[i] != 0) {
                continue;
            }
            const float cx = std::clamp(0.5f * static_cast<float>(x) - 0.25f, 0.0f,
                                        static_cast<float>(coarse.width - 1));
            const int x0 = std::min(static_cast<int>(cx), coarse.width - 1);
            const int x1 = std::min(x0 + 1, coarse.width - 1);
            const float fx = cx - static_cast<float>(x0);
            const float* c = coarse.values.data();
            const float top =
                c[at(coarse.width, x0, y0)] * (1.0f - fx) + c[at(coarse.width, x1, y0)] * fx;
            const float bottom =
                c[at(coarse.width, x0, y1)] * (1.0f - fx) + c[at(coarse.width, x1, y1)] * fx;
            const float value = top * (1.0f - fy) + bottom * fy;
            fine.values[i] = add ? fine.values[i] + value : value;
        }
    }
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
    for (int i = 0; i < 1000 && sweep(level, rhs) > 0.0f; ++i) {
    }
}

// A first guess from coarse to fine: each coarser level holds the mean of the known samples
// under each cell (unknown where there are none), is solved, and its membrane, drawn through
// the next finer level's unknown samples, is smoothed there by a few sweeps.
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
    for (int i = 0; i < guessSweeps; ++i) {
        sweep(level, nullptr);
    }
}

// One multigrid V-cycle on sum(neighbour - sample) = rhs: smooth, carry the remaining error's
// equation to the coarser level (a cell is free there only when all its children are, since the
// correction is 0 at known samples), solve it there the same way, and add the correction.
void correct(Level& level, const std::vector<float>* rhs) {
    if (smallest(level)) {
        sweepToRest(level, rhs);
        return;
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
    for (int y = 0; y < level.height; ++y) {
        for (int x = 0; x < level.width; ++x) {
            const std::size_t i = at(level.width, x, y);
            const std::size_t c = at(coarse.width, x / 2, y / 2);
            if (level.known[i] != 0 || coarse.known[c] != 0) {
                continue;
            }
            const float b = rhs != nullptr ? (*rhs)[i] : 0.0f;
            neighbours(values, level.width, level.height, x, y, [&](float sum, float count) {
                coarseRhs[c] += b - (sum - count * values[i]);
            });
        }
    }
    correct(coarse, &coarseRhs);
    interpolate(coarse, level, true);
    for (int i = 0; i < smoothSweeps; ++i) {
        sweep(level, rhs);
    }
}

// Coarse to fine, then V-cycles until a cycle changes no sample by more than `tolerance`.
void solve(Level& level) {
    firstGuess(level);
    std::vector<float> before;
    for (int cycle = 0; cycle < mostCycles; ++cycle) {
        before = level.values;
        correct(level, nullptr);
        float change = 0.0f;
        for (std::size_t i = 0; i < before.size(); ++i) {
            change = std::max(change, std::fabs(level.values[i] - before[i]));
        }
        if (change <= tolerance) {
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
Level widen(const std::vector<float>& values, const std::vector<unsigned char>& known, int width,
            int height, int padX, int padY) {
    Level out;
    out.width = width + 2 * padX;
    out.height = height + 2 * padY;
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
    for (int y = -padY; y < height + padY; ++y) {
        int yIn = 0;
        int yEnd = 0;
        const bool outY = mirror(y, height, yIn, yEnd);
        for (int x = -padX; x < width + padX; ++x) {
            int xIn = 0;
            int xEnd = 0;
            const bool outX = mirror(x, width, xIn, xEnd);
            const std::size_t o = at(out.width, x + padX, y + padY);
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
    Level wide = widen(values, known, width, height, padX, padY);
    solve(wide);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = at(width, x, y);
            if (known[i] == 0) {
                values[i] = wide.values[at(wide.width, x + padX, y + padY)];
            }
        }
    }
}

} // namespace kestavo::map
