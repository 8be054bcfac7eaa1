#include "platform/Terminal.h"

#include <io.h>

namespace kestavo::map::platform {

bool standardErrorIsScreen() {
    // A console; a file or a pipe gets no redraws.
    return _isatty(2) != 0;
}

std::string lineEraser(std::size_t width) {
    // Blanks instead of an escape sequence, which an older console prints as text.
    return "\r" + std::string(width, ' ') + "\r";
}

} // namespace kestavo::map::platform
