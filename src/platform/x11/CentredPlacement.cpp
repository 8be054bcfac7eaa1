/*
 * Centres a framed window in the part of the work area that lies on the screen.
 */
#include "platform/x11/CentredPlacement.h"

#include <algorithm>

namespace {

std::optional<ScreenArea> overlap(const ScreenArea& a, const ScreenArea& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    // Areas that merely touch do not overlap.
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    return ScreenArea{left, top, right - left, bottom - top};
}

int centredStart(int start, int room, int length) {
    // A length of 800 in a room of 1920 from 0 starts at 560; one of 2000 starts at 0, not at -40.
    return length >= room ? start : start + (room - length) / 2;
}

} // namespace

ScreenPoint centredFrameOrigin(const ScreenArea& screen, const std::optional<ScreenArea>& workArea,
                               const FrameExtents& frame, int width, int height) {
    ScreenArea area = screen;
    if (workArea) {
        area = overlap(screen, *workArea).value_or(screen);
    }
    return {centredStart(area.x, area.width, frame.left + width + frame.right),
            centredStart(area.y, area.height, frame.top + height + frame.bottom)};
}
