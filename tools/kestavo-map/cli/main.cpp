/*
 * Prepares the console, then settles two cases before handing over to runCli(): an
 * unreadable-names message ends with status 1, and a start picked out by explainsAndWaits() prints
 * its text, waits for a key and ends with 0.
 */
#include "cli/Cli.h"
#include "cli/Console.h"
#include "cli/DoubleClick.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace kestavo::map;
    prepareConsole();
    const std::string unreadable = namesUnreadable();
    if (!unreadable.empty()) {
        std::fprintf(stderr, "kestavo-map: %s\n", unreadable.c_str());
        std::fflush(stderr);
        if (explainsAndWaits(consoleProcessCount(), argc)) {
            waitForKey();
        }
        return 1;
    }
    if (explainsAndWaits(consoleProcessCount(), argc)) {
        std::fputs(doubleClickText().c_str(), stdout);
        std::fflush(stdout);
        waitForKey();
        return 0;
    }
    return runCli(argc, argv);
}
