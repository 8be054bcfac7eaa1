#include "app/InputFocus.h"

// The foreground window is the one that gets the keyboard; GetAsyncKeyState is global.
bool hasInputFocus(const sf::Window& window) {
    return window.hasFocus();
}
