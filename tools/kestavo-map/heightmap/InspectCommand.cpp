/*
 * Implements the inspect command: it measures the file named on the command line, prints the
 * report to stdout and turns the verdict into the exit code. A file that cannot be opened or read
 * ends in a MapError from the measuring instead.
 */
#include "cli/Command.h"
#include "heightmap/HeightStats.h"

#include <cstdio>

namespace kestavo::map {
namespace {

// What --help prints under the usage line.
const char* const inspectHelp = R"(
      Print the size, height range, centre height and bad samples of any file.
      Exits with 1 when the file is not a usable height map.
)";

class InspectCommand : public Command {
public:
    InspectCommand() : Command("inspect", inspectHelp) { addArgument("FILE", path); }

    int run() override {
        const HeightStats stats = measureHeightFile(path);
        std::fputs(formatReport(path, stats).c_str(), stdout);
        // Flushed so that the report comes before the stderr message when both go to the same
        // place.
        std::fflush(stdout);
        if (!stats.usable()) {
            std::fprintf(stderr, "kestavo-map: %s is not a usable height map\n", path.c_str());
            return 1;
        }
        return 0;
    }

private:
    std::string path;
};

} // namespace

std::unique_ptr<Command> makeInspectCommand() {
    return std::make_unique<InspectCommand>();
}

} // namespace kestavo::map
