#pragma once

#include <cstddef>
#include <string>

// How a line is redrawn in place on the system's terminal: posix/Terminal.cpp or
// windows/Terminal.cpp, of which the build takes one.

namespace kestavo::map::platform {

// Whether standard error is a screen that a redrawn line is meant for.
bool standardErrorIsScreen();
// What clears a line of `width` characters from the cursor at its end, leaving the cursor at
// its start.
std::string lineEraser(std::size_t width);

} // namespace kestavo::map::platform
