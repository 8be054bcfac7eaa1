#pragma once

#include "world/WorldConstants.h"

#include <cstdint>
#include <vector>

class Transition;

// NaN never wins: the comparison fails.
bool speedGoalReached(float speed);

// One pass of the main loop's gate: a tick runs only after more than 10 whole milliseconds.
struct LoopStep {
    bool tick;
    float interpolation;
};
LoopStep gateTick(int elapsedMs);

// Advances every fade by its step and drops the finished ones, keeping the others in order.
// Returns how many were retired.
int advanceTransitions(std::vector<Transition*>& transitions);

// Whether a fade has run its course (strict bounds: exactly 0 or 1 stays one more tick).
bool transitionFinished(const Transition& transition);

// What a frame shows, from the game state.
enum class FrameKind : std::uint8_t { Nothing, ClosingScreen, Blank, Game };
FrameKind chooseFrame(bool windowOpen, bool won, bool fadeListed, bool running);
