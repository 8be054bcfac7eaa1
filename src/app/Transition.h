#pragma once

#include <SFML/Graphics/RectangleShape.hpp>

#include <cstdint>

// One full-window fade: a black rectangle whose opacity moves by `step` every tick.
class Transition : public sf::RectangleShape {
public:
    // direction 0 fades in (opaque to clear); any other value fades out.
    Transition(int direction, float speed);
    ~Transition() override = default;

    int direction;
    float progress;
    float step;
};

// Opacity byte for a fade's progress: truncated, so 0.5 gives 127.
std::uint8_t alphaByte(float progress);
