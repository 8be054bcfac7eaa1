#pragma once

#include <SFML/Window/Window.hpp>

// Whether the keyboard's input goes to this window now. A state query, like the keys and the
// button the camera reads: they are the whole desktop's, so they count only while this holds.
bool hasInputFocus(const sf::Window& window);
