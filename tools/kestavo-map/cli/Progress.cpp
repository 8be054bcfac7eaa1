/*
 * Draws a percentage on stderr and wipes it again. The screen check is made once, at construction,
 * and the destructor calls finish(), so the line is also wiped when an exception unwinds.
 */
#include "cli/Progress.h"

#include "platform/Terminal.h"

#include <algorithm>
#include <cstdio>

namespace kestavo::map {

Progress::Progress(std::string label)
    : label(std::move(label)), enabled(platform::standardErrorIsScreen()) {}

Progress::~Progress() {
    finish();
}

void Progress::update(double fraction) {
    // Truncates, so 0.579 shows as 57%, and an unchanged percentage is not redrawn.
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    if (!enabled || percent == shownPercent) {
        return;
    }
    shownPercent = percent;
    shown = true;
    std::fprintf(stderr, "\r%s: %d%%", label.c_str(), percent);
    std::fflush(stderr);
}

void Progress::finish() {
    if (shown) {
        // Wipe the line so a following message starts clean; "label: 100%" is the widest.
        std::fputs(platform::lineEraser(label.size() + 6).c_str(), stderr);
        std::fflush(stderr);
        shown = false;
    }
}

} // namespace kestavo::map
