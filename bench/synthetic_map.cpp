// Writes a smooth N x N height map of sine hills (raw little-endian float32, row-major), for
// benchmarking when the map tool is not built. Usage: synthetic_map FILE [N]   (N = 4097)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: synthetic_map FILE [N]\n");
        return 2;
    }
    const int side = argc > 2 ? std::stoi(argv[2]) : 4097;
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "synthetic_map: cannot write %s\n", argv[1]);
        return 1;
    }
    const double tau = 6.283185307179586;
    std::vector<float> row(static_cast<std::size_t>(side));
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            const double u = static_cast<double>(x) / (side - 1);
            const double v = static_cast<double>(z) / (side - 1);
            // Broad hills with a finer ripple: heights 0 to about 900 world units.
            const double h = 400.0 + 300.0 * std::sin(u * tau * 5.0) * std::cos(v * tau * 4.0) +
                             120.0 * std::sin((u + v) * tau * 23.0) +
                             60.0 * std::cos((u - 2.0 * v) * tau * 61.0);
            row[static_cast<std::size_t>(x)] = static_cast<float>(std::max(0.0, h));
        }
        if (std::fwrite(row.data(), sizeof(float), row.size(), out) != row.size()) {
            std::fprintf(stderr, "synthetic_map: write failed\n");
            std::fclose(out);
            return 1;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
