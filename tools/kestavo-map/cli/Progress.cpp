#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace kestavo::map {

Progress::Progress(std::string label)
    : label(std::move(label)), enabled(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    finish();
}

void Progress::update(double fraction) {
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
        // Wipe the line so a following message starts clean.
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown = false;
    }
}

} // namespace kestavo::map
