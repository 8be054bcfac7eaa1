/*
 * Sets up a fade so that adding its signed step every tick carries progress, which is its opacity,
 * from one end of 0 to 1 to the other.
 */
#include "app/Transition.h"

namespace {
// The float just above 0.01 (10737419 / 2^30); fade tick counts (41 and 67) depend on it.
constexpr float stepPerSpeed = 0.010000001f;
} // namespace

Transition::Transition(int direction, float speed)
    : sf::RectangleShape(sf::Vector2f(0.f, 0.f)), direction(direction), progress(0.f), step(0.f) {
    const float magnitude =
        static_cast<float>(static_cast<double>(speed) * static_cast<double>(stepPerSpeed));
    if (direction != fadeIn) {
        step = magnitude;
        progress = 0.f;
    } else {
        // Speed 2 gives a step of about -0.02, counting down from opaque.
        step = -magnitude;
        progress = 1.f;
    }
}

std::uint8_t alphaByte(float progress) {
    // Progress 1 gives 255, and 0.25 gives 63.
    const long long whole = static_cast<long long>(static_cast<double>(progress) * 255.0);
    return static_cast<std::uint8_t>(whole & 0xff);
}
