#pragma once

#include <SFML/Window/ContextSettings.hpp>
#include <SFML/Window/VideoMode.hpp>

// The game's window, in pixels: fixed, since the window cannot be resized.
constexpr unsigned windowWidth = 1024;
constexpr unsigned windowHeight = 600;

inline sf::VideoMode windowVideoMode() {
    return sf::VideoMode(windowWidth, windowHeight, 32);
}

// The GL context the game's window asks for; the tests and benches open theirs alike.
inline sf::ContextSettings windowContextSettings() {
    sf::ContextSettings settings;
    settings.depthBits = 32;
    settings.stencilBits = 8;
    settings.antialiasingLevel = 16;
    settings.majorVersion = 2;
    settings.minorVersion = 0;
    return settings;
}
