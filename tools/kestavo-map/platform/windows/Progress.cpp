#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>
#include <io.h>

// The Windows counterpart of cli/Progress.cpp: a console shows the percentage, anything else
// (a file, a pipe) gets no redraws.

namespace kestavo::map {

Progress::Progress(std::string label) : label(std::move(label)), enabled(_isatty(2) != 0) {}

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
        // Blanks instead of an escape sequence, which an older console prints as text.
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(label.size()) + 6, "");
        std::fflush(stderr);
        shown = false;
    }
}

} // namespace kestavo::map
