#include "cli/Command.h"
#include "cli/CommonOptions.h"
#include "cli/Numbers.h"
#include "heightmap/GameWorld.h"
#include "heightmap/HeightFile.h"
#include "heightmap/HeightStats.h"
#include "heightmap/OutputGuard.h"
#include "heightmap/SafeFile.h"
#include "preview/Preview.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kestavo::map {
namespace {

// Largest N it reads for a preview.
constexpr int maxPreviewSourceSize = 16385;

int runPreview(const CommandLine& line) {
    const std::string& input = line.required("input");
    const std::string& output = line.required("output");
    const int width =
        line.has("width") ? parseIntInRange("--width", line.required("width"), 2, 8192) : 512;
    refuseOverwritingInputs(output, {input});
    // Opened first, so an unwritable folder fails before the reading and drawing.
    SafeFile file(output, outputFolders(line));
    HeightGrid grid = readHeightFile(input, maxPreviewSourceSize);
    // The game plays any file of at least 2 x 2 samples; say how this one differs from what
    // it says it is, and draw what the game would.
    const HeightStats stats = measureHeights(
        layoutForBytes(static_cast<std::uint64_t>(std::filesystem::file_size(input))),
        grid.heights);
    if (!stats.usable()) {
        std::string repairs;
        if (stats.layout.trailingBytes != 0) {
            repairs +=
                ", its " + std::to_string(stats.layout.trailingBytes) + " trailing bytes ignored";
        }
        const std::uint64_t bad = stats.nanCount + stats.infiniteCount + stats.hugeCount;
        if (bad != 0) {
            repairs += ", its " + std::to_string(bad) + " bad heights at 0";
        }
        std::fprintf(stderr,
                     "kestavo-map: %s is not a usable height map (%s); drawn as the game would "
                     "play it%s\n",
                     input.c_str(), stats.problems().c_str(), repairs.c_str());
    }
    for (float& height : grid.heights) {
        if (!usableHeight(height)) {
            height = 0.0f;
        }
    }
    const std::vector<unsigned char> png = encodeRgbPng(renderPreview(grid, width));
    file.write(png.data(), png.size());
    file.commit();
    return 0;
}

// What --help prints under the usage line.
const char* const previewHelp = R"(
      Draw a shaded-relief picture of a height map, W pixels square
      (default 512, 2 to 8192). North (row 0) is at the top.
)";

} // namespace

const Command& previewCommand() {
    static const Command command{
        "preview",                                // name
        "-i FILE -o PNG [--parents] [--width W]", // synopsis
        previewHelp,                              // help
        {{"input", 'i'},
         {"output", 'o'},
         {"parents", 0, true},
         {"width", 0}}, // options: long name, short name, flag
        0,              // plain arguments
        runPreview,     // run
    };
    return command;
}

} // namespace kestavo::map
