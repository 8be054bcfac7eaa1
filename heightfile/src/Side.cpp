#include "heightfile/Format.h"

#include <cmath>
#include <cstdint>

namespace heightfile {

std::uint64_t integerSqrt(std::uint64_t value) {
    // The float guess can be off by one either way for large values; exact integer comparisons
    // fix it (value / r avoids overflowing r * r).
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(value)));
    while (r > 0 && r > value / r) {
        --r;
    }
    while (r + 1 <= value / (r + 1)) {
        ++r;
    }
    return r;
}

std::uint64_t sideForBytes(std::uint64_t bytes) {
    return integerSqrt(bytes / bytesPerSample);
}

int gridSide(std::uint64_t bytes) {
    const std::uint64_t root = sideForBytes(bytes);
    return root > INT32_MAX ? INT32_MAX : static_cast<int>(root);
}

} // namespace heightfile
