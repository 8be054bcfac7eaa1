#include "cli/Cli.h"
#include "cli/Console.h"
#include "cli/DoubleClick.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace kestavo::map;
    prepareConsole();
    if (explainsAndWaits(consoleProcessCount(), argc)) {
        std::fputs(doubleClickText().c_str(), stdout);
        std::fflush(stdout);
        waitForKey();
        return 0;
    }
    return runCli(argc, argv);
}
