/*
 * Zeroes in place each sample that usableHeight rejects, and counts them; side is widened before
 * the multiplication so a large square cannot overflow int.
 */
#include "heightfile/Repair.h"

namespace heightfile {

std::size_t repairHeights(float* samples, int side) {
    std::size_t replaced = 0;
    const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    for (std::size_t i = 0; i < count; ++i) {
        if (!usableHeight(samples[i])) {
            samples[i] = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}

} // namespace heightfile
