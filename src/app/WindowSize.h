#pragma once

// The game's window, in pixels: fixed, since the window cannot be resized.
constexpr unsigned windowWidth = 1024;
constexpr unsigned windowHeight = 600;
