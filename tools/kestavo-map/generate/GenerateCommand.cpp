#include "cli/Command.h"
#include "cli/CommonOptions.h"
#include "cli/Numbers.h"
#include "cli/Progress.h"
#include "generate/Generator.h"
#include "heightmap/HeightFile.h"
#include "heightmap/SafeFile.h"

namespace kestavo::map {
namespace {

int runGenerate(const CommandLine& line) {
    GeneratorOptions options;
    options.size = mapSizeOption(line);
    if (line.has("seed")) {
        options.seed = parseSeed("--seed", line.required("seed"));
    }
    // Open the output first: an unwritable folder should fail before the long part.
    SafeFile file(line.required("output"), outputFolders(line));
    HeightGrid grid;
    {
        Progress progress("generate");
        grid = generateLandscape(options, [&](double f) { progress.update(f); });
    }
    writeHeights(file, grid);
    file.commit();
    return 0;
}

// What --help prints under the usage line.
const char* const generateHelp = R"(
      Make a landscape. Same seed and size give the same file on any machine.
      Defaults: --seed 1, --size 4097 (2 to 8193). The terrain is laid out 15
      units a sample around the centre whatever N is, so a smaller map holds
      the middle of the default one, which the game stretches to full size.
)";

} // namespace

const Command& generateCommand() {
    static const Command command{
        "generate",                                  // name
        "-o FILE [--parents] [--seed S] [--size N]", // synopsis
        generateHelp,                                // help
        {{"output", 'o'},
         {"parents", 0, true},
         {"seed", 0},
         {"size", 0}}, // options: long name, short name, flag
        0,             // plain arguments
        runGenerate,   // run
    };
    return command;
}

} // namespace kestavo::map
