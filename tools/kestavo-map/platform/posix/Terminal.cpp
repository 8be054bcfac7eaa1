#include "platform/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kestavo::map::platform {

bool standardErrorIsScreen() {
    // Only a terminal has a size (anything else fails the call). One that nobody has given a
    // size is a log's intake, not a screen: apt runs the package scripts on such a
    // pseudo-terminal when its own output goes to a file, and every redraw would land in the
    // log as one more fragment.
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
}

std::string lineEraser(std::size_t /*width*/) {
    return "\r\033[K";
}

} // namespace kestavo::map::platform
