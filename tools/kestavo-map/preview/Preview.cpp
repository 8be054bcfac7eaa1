#include "preview/Preview.h"

#include "heightfile/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestavo::map {
namespace {

// Averages the finite samples under each output pixel (one sample each when enlarging).
std::vector<double> shrink(const HeightGrid& grid, int width) {
    const long long n = grid.size;
    std::vector<double> out(static_cast<std::size_t>(width) * width);
    auto span = [&](int i, long long& lo, long long& hi) {
        lo = i * n / width;
        hi = std::max(lo + 1, (i + 1) * n / width);
    };
    for (int y = 0; y < width; ++y) {
        long long r0, r1;
        span(y, r0, r1);
        for (int x = 0; x < width; ++x) {
            long long c0, c1;
            span(x, c0, c1);
            double sum = 0.0;
            long long count = 0;
            for (long long r = r0; r < r1; ++r) {
                const float* row = grid.heights.data() + r * n;
                for (long long c = c0; c < c1; ++c) {
                    if (std::isfinite(row[c])) {
                        sum += row[c];
                        ++count;
                    }
                }
            }
            out[static_cast<std::size_t>(y) * width + x] =
                count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
        }
    }
    return out;
}

struct Colour {
    double r, g, b;
};

// Low green valleys, tan and brown slopes, grey rock, snowy tops.
Colour ramp(double t) {
    static const double stops[][4] = {
        {0.00, 46, 92, 62},   {0.25, 96, 142, 74},   {0.50, 176, 164, 104},
        {0.72, 142, 110, 78}, {0.88, 170, 168, 162}, {1.00, 250, 250, 250},
    };
    t = std::clamp(t, 0.0, 1.0);
    for (int i = 1; i < 6; ++i) {
        if (t <= stops[i][0]) {
            const double f = (t - stops[i - 1][0]) / (stops[i][0] - stops[i - 1][0]);
            return {stops[i - 1][1] + f * (stops[i][1] - stops[i - 1][1]),
                    stops[i - 1][2] + f * (stops[i][2] - stops[i - 1][2]),
                    stops[i - 1][3] + f * (stops[i][3] - stops[i - 1][3])};
        }
    }
    return {250, 250, 250};
}

// Relief below this takes only part of the colour ramp, so level ground looks level rather than
// stretched into mountains.
constexpr double smallestColourSpan = 100.0;

// The lowest and highest finite heights of the whole map, for the picture's description.
std::string describeRange(const HeightGrid& grid) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const float v : grid.heights) {
        if (std::isfinite(v)) {
            lo = std::min(lo, static_cast<double>(v));
            hi = std::max(hi, static_cast<double>(v));
        }
    }
    if (!(lo <= hi)) {
        return "Kestavo height map with no finite heights";
    }
    char text[160];
    std::snprintf(text, sizeof text, "Kestavo height map, heights %.2f to %.2f (relief %.2f)", lo,
                  hi, hi - lo);
    return text;
}

unsigned char toByte(double v) {
    return static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
}

} // namespace

RgbImage renderPreview(const HeightGrid& grid, int width) {
    if (grid.size < 2 || width < 1) {
        throw std::invalid_argument("nothing to preview");
    }
    const std::vector<double> h = shrink(grid, width);
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (double v : h) {
        if (!std::isnan(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    const double range = std::max(hi - lo, smallestColourSpan);
    // Gentle game slopes look flat from above; steepen them for the shading only.
    constexpr double exaggeration = 3.0;
    const double spacing = heightfile::sampleSpacing(grid.size) * grid.size / width;
    // Light from the top left, 45 degrees up.
    const double light[3] = {-0.5, -0.5, 0.70710678118654752};

    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, width - 1);
        const double v = h[static_cast<std::size_t>(y) * width + x];
        return v;
    };
    RgbImage image;
    image.width = width;
    image.height = width;
    image.rgb.resize(static_cast<std::size_t>(width) * width * 3);
    image.description = describeRange(grid);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* px = &image.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            const double v = at(x, y);
            if (std::isnan(v)) {
                px[0] = 255, px[1] = 0, px[2] = 255;
                continue;
            }
            // A missing neighbour counts as level with this pixel.
            auto near = [&](int nx, int ny) {
                const double w = at(nx, ny);
                return std::isnan(w) ? v : w;
            };
            const double dx = (near(x + 1, y) - near(x - 1, y)) / (2.0 * spacing);
            const double dy = (near(x, y + 1) - near(x, y - 1)) / (2.0 * spacing);
            const double nx = -dx * exaggeration;
            const double ny = -dy * exaggeration;
            const double shade = std::max(0.0, (nx * light[0] + ny * light[1] + light[2]) /
                                                   std::sqrt(nx * nx + ny * ny + 1.0));
            // Level ground keeps its ramp colour; lit slopes brighten, shaded ones darken.
            const double brightness = 0.25 + 0.75 * shade / light[2];
            const Colour c = ramp((v - lo) / range);
            px[0] = toByte(c.r * brightness);
            px[1] = toByte(c.g * brightness);
            px[2] = toByte(c.b * brightness);
        }
    }
    return image;
}

} // namespace kestavo::map
