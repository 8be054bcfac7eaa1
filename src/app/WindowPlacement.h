#pragma once

#include <SFML/Window/Window.hpp>

// Puts the newly opened window where the player sees it whole: centred on its screen, inside
// the part the window manager leaves free of its panels, and asks the manager to keep its size.
void placeWindow(sf::Window& window);
