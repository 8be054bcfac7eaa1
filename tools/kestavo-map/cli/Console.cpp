#include "cli/Console.h"

// A terminal here is always the user's own: nothing to set up and nothing to keep open.

namespace kestavo::map {

void prepareConsole() {}

std::string namesUnreadable() {
    return "";
}

unsigned long consoleProcessCount() {
    return 0;
}

void waitForKey() {}

} // namespace kestavo::map
