#include "app/WindowPlacement.h"

// The window library already centres a new window on the Windows desktop by both of its sides.
void placeWindow(sf::Window& /*window*/) {}
