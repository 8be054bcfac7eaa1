/*
 * Moves an open window to an origin worked out from its screen, the desktop's work area and the
 * window's frame, and fixes it at its current size. placeWindow gathers these over the game's own
 * X connection, passes them to centredFrameOrigin, then writes the result as size hints and as a
 * move. Properties that are not set come back as empty lists, so placement goes on without them.
 */
#include "app/WindowPlacement.h"

#include "platform/x11/CentredPlacement.h"
#include "platform/x11/GameDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <optional>
#include <vector>

namespace {

// A CARDINAL list property of a window; empty when it is not set.
std::vector<long> cardinals(Display* display, ::Window window, const char* name) {
    // True asks only for an atom that already exists: if no client ever made the name, no window
    // can carry the property.
    const Atom property = XInternAtom(display, name, True);
    std::vector<long> values;
    if (property == None) {
        return values;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so at most 1024 values are read. A property of another type
    // still returns Success, hence the checks on type and format.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && data) {
        // Xlib hands 32-bit items over as longs.
        const long* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
    }
    if (data) {
        XFree(data);
    }
    return values;
}

// The work area of the current desktop, as an EWMH window manager announces it on the root.
std::optional<ScreenArea> workArea(Display* display, ::Window root) {
    const std::vector<long> areas = cardinals(display, root, "_NET_WORKAREA");
    const std::vector<long> desktop = cardinals(display, root, "_NET_CURRENT_DESKTOP");
    // Each desktop takes four values: x, y, width, height. Desktop 2 starts at index 8 and needs
    // 12 values; if the list holds only 4, the first area serves instead.
    std::size_t first = desktop.empty() ? 0 : static_cast<std::size_t>(desktop[0]) * 4;
    if (first + 4 > areas.size()) {
        first = 0;
    }
    if (areas.size() < 4) {
        return std::nullopt;
    }
    return ScreenArea{static_cast<int>(areas[first]), static_cast<int>(areas[first + 1]),
                      static_cast<int>(areas[first + 2]), static_cast<int>(areas[first + 3])};
}

FrameExtents frameExtents(Display* display, ::Window window) {
    const std::vector<long> sides = cardinals(display, window, "_NET_FRAME_EXTENTS");
    if (sides.size() < 4) {
        return {};
    }
    return {static_cast<int>(sides[0]), static_cast<int>(sides[1]), static_cast<int>(sides[2]),
            static_cast<int>(sides[3])};
}

// The fixed size as ICCCM says it (minimum = maximum), with the place the window asks for and
// the gravity that makes that place the frame's top-left corner.
void askForPlaceAndSize(Display* display, ::Window window, ScreenPoint origin, int width,
                        int height) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) {
        return;
    }
    long supplied = 0;
    // Hints already on the window are read first, so that fields not set below survive the write.
    // If there are none, the flags are cleared and only those added here count.
    if (!XGetWMNormalHints(display, window, hints, &supplied)) {
        hints->flags = 0;
    }
    hints->flags |= USPosition | PMinSize | PMaxSize | PBaseSize | PWinGravity;
    hints->x = origin.x;
    hints->y = origin.y;
    hints->min_width = hints->max_width = hints->base_width = width;
    hints->min_height = hints->max_height = hints->base_height = height;
    hints->win_gravity = NorthWestGravity;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

} // namespace

void placeWindow(sf::Window& window) {
    Display* display = gameDisplay();
    if (!display || !window.isOpen()) {
        return;
    }
    const ::Window handle = window.getSystemHandle();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, handle, &attributes)) {
        return;
    }
    const ScreenArea screen{0, 0, WidthOfScreen(attributes.screen),
                            HeightOfScreen(attributes.screen)};
    const sf::Vector2u size = window.getSize();
    const int width = static_cast<int>(size.x);
    const int height = static_cast<int>(size.y);
    const ScreenPoint origin = centredFrameOrigin(screen, workArea(display, attributes.root),
                                                  frameExtents(display, handle), width, height);
    // The hints go before the move, so that a window manager handling the move can already read
    // the gravity and size.
    askForPlaceAndSize(display, handle, origin, width, height);
    XMoveWindow(display, handle, origin.x, origin.y);
    // Sends the buffered requests and waits until the server has processed them; otherwise they
    // could stay in this connection's buffer until its next use.
    XSync(display, False);
}
