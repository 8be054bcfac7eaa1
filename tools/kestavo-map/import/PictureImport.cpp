/*
 * Turns a gray picture into a square height grid by bilinear interpolation. The positions and
 * weights are worked out once per axis, then each output sample blends the four pixels its row and
 * column entries point to and maps the result linearly to the height range.
 */
#include "import/PictureImport.h"

#include <cmath>
#include <stdexcept>

namespace kestavo::map {
namespace {

// Where output sample i of n falls among `source` pixels: the pixel below and the weight
// of the one after it.
struct Tap {
    int index;
    int next;
    double weight;
};

// Spreads n samples so that the first and last fall on the end pixels. With n = 5 and 3 source
// pixels the scale is 0.5, so sample 3 lies at 1.5: index 1, next 2, weight 0.5. One sample gets
// scale 0, which avoids dividing by zero.
std::vector<Tap> taps(int n, int source) {
    std::vector<Tap> result(static_cast<std::size_t>(n));
    const double scale = n > 1 ? static_cast<double>(source - 1) / (n - 1) : 0.0;
    for (int i = 0; i < n; ++i) {
        const double s = i * scale;
        int index = static_cast<int>(std::floor(s));
        if (index > source - 1) {
            index = source - 1;
        }
        // The last pixel is its own neighbour, so the blend never reads past the edge.
        const int next = index + 1 < source ? index + 1 : index;
        result[static_cast<std::size_t>(i)] = {index, next, s - index};
    }
    return result;
}

} // namespace

HeightGrid importGrayImage(const GrayImage& image, const ImportOptions& options) {
    if (image.width < 1 || image.height < 1 || options.size < 2) {
        throw std::invalid_argument("empty picture or map");
    }
    const int n = options.size;
    const std::vector<Tap> columns = taps(n, image.width);
    const std::vector<Tap> rows = taps(n, image.height);
    const double range = options.maxHeight - options.minHeight;

    HeightGrid grid;
    grid.size = n;
    grid.heights.resize(static_cast<std::size_t>(n) * n);
    auto pixel = [&](int x, int y) {
        return static_cast<double>(image.pixels[static_cast<std::size_t>(y) * image.width + x]);
    };
    for (int r = 0; r < n; ++r) {
        const Tap& ty = rows[static_cast<std::size_t>(r)];
        float* out = grid.heights.data() + static_cast<std::size_t>(r) * n;
        for (int c = 0; c < n; ++c) {
            const Tap& tx = columns[static_cast<std::size_t>(c)];
            const double top = pixel(tx.index, ty.index) +
                               tx.weight * (pixel(tx.next, ty.index) - pixel(tx.index, ty.index));
            const double bottom = pixel(tx.index, ty.next) +
                                  tx.weight * (pixel(tx.next, ty.next) - pixel(tx.index, ty.next));
            // Dividing by the picture's maximum gives 0 to 1. With heights from -500 to 2500, a
            // value of 0.5 becomes 1000.
            const double value = (top + ty.weight * (bottom - top)) / image.maxValue;
            out[c] = static_cast<float>(options.minHeight + value * range);
        }
    }
    return grid;
}

} // namespace kestavo::map
