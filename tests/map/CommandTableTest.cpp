/*
 * Holds the tool's --help text against the command declarations it is made from, and against what
 * the tool then does. One test walks the commands and options from makeCommands() and looks for
 * each in the printed help. The other takes import's rules case by case: the help must state the
 * rule on the option's line, and a command line that breaks it must be refused with one exact
 * message. optionLine() picks that line out of the help, so it depends on the column layout of the
 * text.
 */
#include "cli/CommandTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace kestavo::map;
using namespace maptest;

namespace {

// The line --help gives the option, with the lines it continues on, joined by spaces.
std::string optionLine(const std::string& help, const std::string& name) {
    // An option's line starts after 8 spaces, and its description starts in column 29. A line with
    // 29 leading spaces therefore carries on the description above it.
    const std::string indent(8, ' ');
    const std::string continued(29, ' ');
    std::string told;
    std::size_t at = 0;
    while (at < help.size()) {
        // A last line without a newline gives npos, which min turns into the end of the text; at
        // then lies past the end and the loop stops.
        const std::size_t end = std::min(help.find('\n', at), help.size());
        const std::string line = help.substr(at, end - at);
        at = end + 1;
        // Once the option is found, only continuation lines are taken. The first other line ends
        // the search, so the next option's words cannot slip in.
        if (!told.empty()) {
            if (line.rfind(continued, 0) != 0) {
                break;
            }
            told += " " + line.substr(continued.size());
            continue;
        }
        // Only the first 29 columns are searched for the name, because descriptions mention other
        // options: "not with --centre-xy" must not pass for the line of --centre-xy. The space or
        // comma after the name keeps "centre" from matching "--centre-xy".
        const std::string label = line.substr(0, continued.size());
        for (const char* after : {" ", ","}) {
            if (line.rfind(indent + "--", 0) == 0 &&
                (label.find("--" + name + after) != std::string::npos)) {
                told = line;
            }
        }
    }
    return told;
}

} // namespace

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
        // The newline makes the whole line match, so a command whose usage merely begins the same
        // way is not taken for this one.
        const std::size_t start = run.out.find(usageLine + "\n");
        ASSERT_NE(start, std::string::npos) << run.out;
        // The part runs up to the next usage line. For the last command find gives npos, and npos
        // - start is still more than what is left, so substr takes everything to the end.
        const std::string text =
            run.out.substr(start, run.out.find("\n  kestavo-map ", start + 1) - start);
        for (const auto& option : command->options()) {
            // An option may be told by its long name or as a dash, its letter and a space, as on a
            // usage line. A short name of 0 means it has none.
            const bool told =
                text.find("--" + option->name()) != std::string::npos ||
                (option->shortName() != 0 &&
                 text.find(std::string{'-', option->shortName(), ' '}) != std::string::npos);
            EXPECT_TRUE(told) << "--" << option->name() << " is not in:\n" << text;
        }
    }
}

// Import's rules between options, and the kind of input each option is for, are told on the
// option's line of --help and hold on the command line, before any file is opened for them.
TEST(CommandTable, ImportsRulesAreToldAndHeld) {
    TempDir dir;
    const std::string out = dir.path("out.raw");
    const std::string picture = dir.path("gray.png");
    writeBytes(picture, makePng(2, 2, 0, 8, {0, 1, 2, 3}));
    const std::string grid = dir.path("grid.asc");
    const char text[] = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 30\n1 2\n3 4\n";
    // sizeof counts the terminating zero of the literal, which must not get into the file.
    writeBytes(grid, std::vector<unsigned char>(text, text + sizeof text - 1));
    const std::vector<std::string> onPicture{"-i", picture};
    // The grid file has corner and cell size but names no coordinate system, and no .prj lies
    // beside it. --srs supplies one, which makes this input georeferenced.
    const std::vector<std::string> onGrid{"-i", grid, "--srs", "EPSG:32632"};
    const std::string notBoth = "import: give --centre or --centre-xy, not both";
    const std::string notPicture =
        " needs a georeferenced raster; " + picture + " has no coordinate system";
    const std::string notGrid = " is for pictures without coordinates; " + grid +
                                " is georeferenced and keeps its heights (see --vertical-scale)";
    // The pair of centre options is given in both orders and must bring the same message. --min
    // 2500 alone is refused too, so the limit also holds against the value --max has when it is
    // not given.
    const struct {
        const char* option;
        const char* told;
        std::vector<std::string> input;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"centre",
         "(not with --centre-xy, georeferenced only)",
         onGrid,
         {"--centre", "46,7", "--centre-xy", "1,2"},
         notBoth},
        {"centre-xy",
         "(not with --centre, georeferenced only)",
         onGrid,
         {"--centre-xy", "1,2", "--centre", "46,7"},
         notBoth},
        {"override-srs",
         "(needs --srs, georeferenced only)",
         onPicture,
         {"--override-srs"},
         "import: --override-srs needs --srs"},
        {"min",
         "(--min below --max, pictures only)",
         onPicture,
         {"--min", "2500"},
         "import: --min must be below --max"},
        {"max",
         "(--min below --max, pictures only)",
         onPicture,
         {"--min", "7", "--max", "-7"},
         "import: --min must be below --max"},
        {"min", "pictures only", onGrid, {"--min", "0"}, "import: --min" + notGrid},
        {"max", "pictures only", onGrid, {"--max", "9"}, "import: --max" + notGrid},
        {"centre",
         "georeferenced only",
         onPicture,
         {"--centre", "46,7"},
         "import: --centre" + notPicture},
        {"centre-xy",
         "georeferenced only",
         onPicture,
         {"--centre-xy", "1,2"},
         "import: --centre-xy" + notPicture},
        {"vertical-scale",
         "(georeferenced only)",
         onPicture,
         {"--vertical-scale", "2"},
         "import: --vertical-scale" + notPicture},
        {"keep-heights",
         "(georeferenced only)",
         onPicture,
         {"--keep-heights"},
         "import: --keep-heights" + notPicture},
        {"resampling",
         "(georeferenced only)",
         onPicture,
         {"--resampling", "mode"},
         "import: --resampling" + notPicture},
        {"beyond",
         "(georeferenced only)",
         onPicture,
         {"--beyond", "sea"},
         "import: --beyond" + notPicture},
        {"srs",
         "(georeferenced only)",
         onPicture,
         {"--srs", "EPSG:32632"},
         "import: --srs" + notPicture},
        {"override-srs",
         "georeferenced only",
         onPicture,
         {"--srs", "EPSG:32632", "--override-srs"},
         "import: --srs" + notPicture},
    };
    const RunResult help = runTool({"import", "--help"});
    ASSERT_EQ(help.exitCode, 0);
    for (const auto& c : cases) {
        std::vector<std::string> args{"import", "-o", out};
        args.insert(args.end(), c.input.begin(), c.input.end());
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const auto& a : args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        const std::string line = optionLine(help.out, c.option);
        EXPECT_NE(line.find(c.told), std::string::npos) << line;
        const RunResult run = runTool(args);
        EXPECT_EQ(run.exitCode, 2);
        // The whole of stderr is compared, so a second message or a warning beside the expected
        // one fails the case.
        EXPECT_EQ(run.err, "kestavo-map: " + c.message + " (see kestavo-map --help)\n");
        EXPECT_FALSE(exists(out));
        std::remove(out.c_str()); // so that one broken rule fails one case
    }
    // An option without rules is told without any.
    EXPECT_EQ(optionLine(help.out, "srs").find("needs"), std::string::npos);
    // An empty line would pass this check as well, but the cases above have already found text on
    // the lines of both options.
    EXPECT_EQ(optionLine(help.out, "beyond").find("not with"), std::string::npos);
}
