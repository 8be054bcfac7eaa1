#pragma once

#include <optional>

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What a window manager's frame adds on each side of the window.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// Where the top-left corner of the framed window goes so that the frame is centred in the work
// area (the part of the screen the window manager leaves free), or on the whole screen when the
// manager names no work area or one off the screen. A frame larger than the area on a side keeps
// its top-left corner, and with it the title bar, inside the area.
ScreenPoint centredFrameOrigin(const ScreenArea& screen, const std::optional<ScreenArea>& workArea,
                               const FrameExtents& frame, int width, int height);
