#include "cli/Command.h"
#include "cli/CommonOptions.h"
#include "heightfile/Repair.h"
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
constexpr int defaultPreviewWidth = 512;
constexpr int smallestPreviewWidth = 2;
constexpr int largestPreviewWidth = 8192;

// What --help prints under the usage line.
std::string previewHelp() {
    return R"(
      Draw a shaded-relief picture of a height map, W pixels square
      (default )" +
           std::to_string(defaultPreviewWidth) + ", " + std::to_string(smallestPreviewWidth) +
           " to " + std::to_string(largestPreviewWidth) + R"(). North (row 0) is at the top.
)";
}

class PreviewCommand : public Command {
public:
    PreviewCommand() : Command("preview", previewHelp()) {
        addOption("input", 'i', "", &input).valueName("FILE").required();
        addOption("output", 'o', "", &output).valueName("PNG").required();
        addParentsOption(*this, parents);
        addOption("width", 0, "", &width)
            .valueName("W")
            .range(smallestPreviewWidth, largestPreviewWidth);
    }

    int run() override {
        refuseOverwritingInputs(output, {input});
        // Opened first, so an unwritable folder fails before the reading and drawing.
        SafeFile file(output, outputFolders(parents));
        HeightGrid grid = readHeightFile(input, maxPreviewSourceSize);
        // The game plays any file of at least 2 x 2 samples; say how this one differs from what
        // it says it is, and draw what the game would. The name is UTF-8 on every system, which
        // a path made from a plain string does not assume on Windows.
        const HeightStats stats =
            measureHeights(layoutForBytes(static_cast<std::uint64_t>(
                               std::filesystem::file_size(std::filesystem::u8path(input)))),
                           grid.heights);
        if (!stats.usable()) {
            std::string repairs;
            if (stats.layout.trailingBytes != 0) {
                repairs += ", its " + std::to_string(stats.layout.trailingBytes) +
                           " trailing bytes ignored";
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
        heightfile::repairHeights(grid.heights.data(), grid.size);
        const std::vector<unsigned char> png = encodeRgbPng(renderPreview(grid, width));
        file.write(png.data(), png.size());
        file.commit();
        return 0;
    }

private:
    std::string input;
    std::string output;
    bool parents = false;
    int width = defaultPreviewWidth;
};

} // namespace

std::unique_ptr<Command> makePreviewCommand() {
    return std::make_unique<PreviewCommand>();
}

} // namespace kestavo::map
