/*
 * Decides from the console's process count and the argument count whether to explain the tool and
 * wait for a key. A count of 0, an unknown or absent console, does not qualify, and neither does
 * any argument.
 */
#include "cli/DoubleClick.h"

namespace kestavo::map {

bool explainsAndWaits(unsigned long consoleProcesses, int argc) {
    return consoleProcesses == 1 && argc <= 1;
}

std::string doubleClickText() {
    return "kestavo-map: makes and checks Kestavo height maps (dat.raw)\n"
           "\n"
           "It is a command-line tool. Open a command prompt in this folder (type cmd in the\n"
           "address bar of its Explorer window and press Enter), then run, for example:\n"
           "  kestavo-map --help\n"
           "  kestavo-map generate --seed 7 -o my.raw\n"
           "\n"
           "Press any key to close this window.\n";
}

} // namespace kestavo::map
