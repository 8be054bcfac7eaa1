#include "cli/CommandTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kestavo::map;
using namespace maptest;

// --help is assembled from the declarations: every command's usage line leads its part, and every
// option it declares is told there, on the usage line or on a line of its own.
TEST(CommandTable, HelpTellsEveryCommandAndOption) {
    const RunResult run = runTool({"--help"});
    ASSERT_EQ(run.exitCode, 0);
    std::set<std::string> names;
    for (const auto& command : makeCommands()) {
        SCOPED_TRACE(command->name());
        EXPECT_TRUE(names.insert(command->name()).second) << "two entries with this name";
        std::string usageLine = "  kestavo-map " + command->name();
        if (!command->synopsis().empty()) {
            usageLine += " " + command->synopsis();
        }
        const std::size_t start = run.out.find(usageLine + "\n");
        ASSERT_NE(start, std::string::npos) << run.out;
        const std::string text =
            run.out.substr(start, run.out.find("\n  kestavo-map ", start + 1) - start);
        for (const auto& option : command->options()) {
            const bool told =
                text.find("--" + option->name()) != std::string::npos ||
                (option->shortName() != 0 &&
                 text.find(std::string{'-', option->shortName(), ' '}) != std::string::npos);
            EXPECT_TRUE(told) << "--" << option->name() << " is not in:\n" << text;
        }
    }
}
