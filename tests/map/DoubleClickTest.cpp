#include "cli/DoubleClick.h"

#include <gtest/gtest.h>

using namespace kestavo::map;

TEST(DoubleClick, WaitsOnlyAloneInItsConsoleWithoutArguments) {
    const struct {
        unsigned long consoleProcesses;
        int argc;
        bool waits;
    } cases[] = {
        {1, 1, true},  // a console made for it alone: Explorer's double-click
        {1, 0, true},  // no program name either
        {1, 2, false}, // given something to do, even alone
        {2, 1, false}, // a shell shares its console
        {3, 1, false}, // started by a program started from a shell
        {0, 1, false}, // no console, or the system cannot tell
        {0, 3, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(explainsAndWaits(c.consoleProcesses, c.argc), c.waits)
            << c.consoleProcesses << " processes, argc " << c.argc;
    }
}

TEST(DoubleClick, SaysWhatItIsHowToUseItAndHowToClose) {
    const std::string text = doubleClickText();
    for (const char* part : {"makes and checks Kestavo height maps", "command prompt",
                             "kestavo-map --help", "Press any key to close this window.\n"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}
