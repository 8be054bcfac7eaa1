#pragma once

#include "app/DisplayCheck.h"

#include <string>

// The one line (without its line break) that tells the player why the game cannot use the
// display, and what to try; empty when the display is held.
std::string displayProblemLine(const DisplayHold& hold, int patienceMs);

// The line for a display whose X server closed the game's connection once it was held, as a
// server that cannot serve indirect rendering does (the X library's own words say only that
// the connection broke).
std::string displayLostLine(const DisplayHold& hold);

// The line for a GL whose entry points could not be loaded (`loaderError`, GLEW's words), as
// when rendering is indirect (`indirect`: LIBGL_ALWAYS_INDIRECT is set).
std::string glStartProblemLine(const std::string& loaderError, bool indirect);
