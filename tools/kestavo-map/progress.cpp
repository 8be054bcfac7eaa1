/*
 * Draws a percentage on stderr that overwrites itself in place, silent when stderr is not a
 * terminal, and erased by finish() or destruction.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace kestavo::map {

Progress::Progress(std::string label)
    : label_(std::move(label)), enabled_(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    finish();
}

void Progress::update(double fraction) {
    // Truncates, so 0.999 gives 99, not 100.
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    if (!enabled_ || percent == percent_) {
        return;
    }
    percent_ = percent;
    shown_ = true;
    std::fprintf(stderr, "\r%s: %d%%", label_.c_str(), percent);
    std::fflush(stderr);
}

void Progress::finish() {
    // Cleared after wiping, so the destructor's call does nothing after an explicit finish().
    if (shown_) {
        // Wipe the line so a following message starts clean.
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }
}

} // namespace kestavo::map
