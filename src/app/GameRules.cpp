/*
 * Holds the main loop's decisions as functions of their arguments, apart from window and clock:
 * when to tick, when a fade ends, when the game is won and what a frame shows.
 */
#include "app/GameRules.h"

#include "app/Transition.h"

bool speedGoalReached(float speed) {
    return speed >= winningSpeed;
}

namespace {
// The main loop runs a tick once more than this many whole milliseconds have passed.
constexpr int tickGateMs = 10;
} // namespace

LoopStep gateTick(int elapsedMs) {
    if (elapsedMs > tickGateMs) {
        return {true, 0.0f};
    }
    // The fraction of the gate already waited: 5 ms gives 0.5, and exactly 10 ms gives 1.0 without
    // a tick.
    return {false, static_cast<float>(elapsedMs / static_cast<double>(tickGateMs))};
}

bool transitionFinished(const Transition& transition) {
    if (transition.direction == fadeIn) {
        return transition.progress < 0.0f;
    }
    return transition.progress > 1.0f;
}

int advanceTransitions(std::vector<Transition*>& transitions) {
    for (Transition* fade : transitions) {
        fade->progress = fade->step + fade->progress;
    }

    int retired = 0;
    // The index stays put after an erase, because the next fade has moved into that slot.
    for (std::size_t i = 0; i < transitions.size();) {
        if (transitionFinished(*transitions[i])) {
            // The list owns its fades, so they must come from new.
            delete transitions[i];
            transitions.erase(transitions.begin() + static_cast<std::ptrdiff_t>(i));
            ++retired;
        } else {
            ++i;
        }
    }
    return retired;
}

FrameKind chooseFrame(bool windowOpen, bool won, bool fadeListed, bool running) {
    if (!windowOpen) {
        return FrameKind::Nothing;
    }
    // A listed fade holds back the closing screen, so the game stays visible until the fade is
    // retired.
    if (won && !fadeListed) {
        return FrameKind::ClosingScreen;
    }
    if (!running && !fadeListed) {
        return FrameKind::Blank;
    }
    return FrameKind::Game;
}
