#include "platform/x11/GameDisplay.h"

Display* gameDisplay() {
    // The window library has opened the same display by now, so this does not wait.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}
