#include "cli/Command.h"
#include "heightmap/HeightStats.h"

#include <cstdio>

namespace kestavo::map {
namespace {

int runInspect(const CommandLine& line) {
    const std::string& path = line.positionals.at(0);
    const HeightStats stats = measureHeightFile(path);
    std::fputs(formatReport(path, stats).c_str(), stdout);
    std::fflush(stdout);
    if (!stats.usable()) {
        std::fprintf(stderr, "kestavo-map: %s is not a usable height map\n", path.c_str());
        return 1;
    }
    return 0;
}

// What --help prints under the usage line.
const char* const inspectHelp = R"(
      Print the size, height range, centre height and bad samples of any file.
      Exits with 1 when the file is not a usable height map.
)";

} // namespace

const Command& inspectCommand() {
    static const Command command{
        "inspect",   // name
        "FILE",      // synopsis
        inspectHelp, // help
        {},          // options: long name, short name, flag
        1,           // plain arguments
        runInspect,  // run
    };
    return command;
}

} // namespace kestavo::map
