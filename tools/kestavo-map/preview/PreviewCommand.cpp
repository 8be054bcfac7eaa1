#include "cli/Command.h"
#include "cli/CommonOptions.h"
#include "cli/Numbers.h"
#include "heightmap/HeightFile.h"
#include "heightmap/SafeFile.h"
#include "preview/Preview.h"

namespace kestavo::map {
namespace {

// Largest N it reads for a preview.
constexpr int maxPreviewSourceSize = 16385;

int runPreview(const CommandLine& line) {
    const std::string& input = line.required("input");
    const std::string& output = line.required("output");
    const int width =
        line.has("width") ? parseIntInRange("--width", line.required("width"), 2, 8192) : 512;
    const HeightGrid grid = readHeightFile(input, maxPreviewSourceSize);
    writeFileSafely(output, encodeRgbPng(renderPreview(grid, width)), outputFolders(line));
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
