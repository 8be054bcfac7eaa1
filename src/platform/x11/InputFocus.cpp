#include "app/InputFocus.h"

#include "platform/x11/GameDisplay.h"

namespace {

// The window itself or a window manager's frame around it.
bool holds(Display* display, ::Window outer, ::Window window) {
    while (window != 0) {
        if (window == outer) {
            return true;
        }
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
            return false;
        }
        if (children) {
            XFree(children);
        }
        if (parent == root) {
            return false;
        }
        window = parent;
    }
    return false;
}

} // namespace

bool hasInputFocus(const sf::Window& window) {
    if (window.hasFocus()) {
        return true;
    }
    Display* display = gameDisplay();
    if (!display) {
        return false;
    }
    ::Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    // Focus on the root, or PointerRoot (where it falls back with no window manager): the keys go
    // to the window under the pointer, so the game has them while the pointer is over it.
    if (focus != PointerRoot && focus != DefaultRootWindow(display)) {
        return false;
    }
    ::Window root = 0;
    ::Window top = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned buttons = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &top, &rootX, &rootY, &x, &y,
                       &buttons) ||
        top == 0) {
        return false;
    }
    return holds(display, top, window.getSystemHandle());
}
