#pragma once

#include <SFML/Graphics/RectangleShape.hpp>

#include <cstdint>

// A fade's direction, as Transition and Application::addTransition take it: in goes from
// opaque to clear, out from clear to opaque (any value but fadeIn fades out).
constexpr int fadeIn = 0;
constexpr int fadeOut = 1;

// One full-window fade: a black rectangle whose opacity moves by `step` every tick.
class Transition : public sf::RectangleShape {
public:
    Transition(int direction, float speed);
    ~Transition() override = default;

    int direction;
    float progress;
    float step;
};

// Opacity byte for a fade's progress: truncated, so 0.5 gives 127.
std::uint8_t alphaByte(float progress);
