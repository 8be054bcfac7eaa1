/*
 * Offers landscape generation as a command that writes its result to a file. The constructor ties
 * the options to members, and run() works from those members: it opens the output, generates the
 * grid while reporting progress, writes the heights and commits.
 */
#include "cli/Command.h"
#include "cli/CommonOptions.h"
#include "cli/Numbers.h"
#include "cli/Progress.h"
#include "generate/Generator.h"
#include "heightfile/Format.h"
#include "heightmap/HeightFile.h"
#include "heightmap/SafeFile.h"

#include <string>

namespace kestavo::map {
namespace {

// What --help prints under the usage line.
std::string generateHelp() {
    // The defaults and limits are put in from the constants the code uses, so the text follows
    // when they change.
    return R"(
      Make a landscape. Same seed and size give the same file on any machine.
      Defaults: --seed )" +
           std::to_string(defaultSeed) + ", --size " + std::to_string(heightfile::defaultSide) +
           " (" + std::to_string(heightfile::smallestSide) + " to " + std::to_string(maxMapSize) +
           "). The terrain is laid out " + formatNumber(terrainSpacing) + R"(
      units a sample around the centre whatever N is, so a smaller map holds
      the middle of the default one, which the game stretches to full size.
)";
}

class GenerateCommand : public Command {
public:
    GenerateCommand() : Command("generate", generateHelp()) {
        // The options keep pointers to this object's members, so the object must stay at the same
        // address while they are in use.
        addOption("output", 'o', "", &output).valueName("FILE").required();
        addParentsOption(*this, parents);
        addOption("seed", 0, "", &options.seed).valueName("S");
        addSizeOption(*this, options.size);
    }

    int run() override {
        // Open the output first: an unwritable folder should fail before the long part.
        SafeFile file(output, outputFolders(parents));
        HeightGrid grid;
        {
            // The inner block ends the progress line before writing starts. Reports may come from
            // several threads but never two at once, so Progress needs no lock of its own.
            Progress progress("generate");
            grid = generateLandscape(options, [&](double f) { progress.update(f); });
        }
        writeHeights(file, grid);
        // Reached only when generating and writing both succeeded; an exception from either skips
        // it.
        file.commit();
        return 0;
    }

private:
    std::string output;
    bool parents = false;
    GeneratorOptions options;
};

} // namespace

std::unique_ptr<Command> makeGenerateCommand() {
    return std::make_unique<GenerateCommand>();
}

} // namespace kestavo::map
