#pragma once

#include <X11/Xlib.h>

// The game's own Xlib connection for the few window calls the window library does not offer;
// opened on first use and kept for the life of the process. Null when it cannot be opened.
Display* gameDisplay();
