#pragma once

#include <cstdint>

// Integer hashing only: std::uniform_*_distribution output differs between standard
// libraries, and the same seed must give the same map everywhere.
namespace kestavo::map {

inline std::uint64_t splitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Lattice hashing in two steps so a noise cell spends one multiply per axis and one per
// corner: spread each coordinate once, then mix the combination. The top bits are the best
// mixed, so callers take those.
inline std::uint32_t spreadX(std::int32_t x) {
    return static_cast<std::uint32_t>(x) * 0x27D4EB2Du;
}
inline std::uint32_t spreadY(std::int32_t y) {
    return static_cast<std::uint32_t>(y) * 0x165667B1u;
}

inline std::uint32_t mixLattice(std::uint32_t seed, std::uint32_t sx, std::uint32_t sy) {
    std::uint32_t h = seed ^ sx ^ (sy + (sy >> 15));
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

} // namespace kestavo::map
