#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kestavo::map {
namespace {

bool onScreen() {
    // Only a terminal has a size (anything else fails the call). One that nobody has given a
    // size is a log's intake, not a screen: apt runs the package scripts on such a
    // pseudo-terminal when its own output goes to a file, and every redraw would land in the
    // log as one more fragment.
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
}

} // namespace

Progress::Progress(std::string label) : label(std::move(label)), enabled(onScreen()) {}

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
