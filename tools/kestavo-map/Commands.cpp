/*
 * Carries out generate, preview and inspect, each taking a parsed command line and returning an
 * exit status. Option values are checked before the long work starts, and errors are left to
 * propagate to the caller. Generate fills a grid and commits it to the output file; preview and
 * inspect both measure an existing file, but only inspect turns an unusable one into a failing
 * status.
 */
#include "Commands.h"

#include "Errors.h"
#include "GameWorld.h"
#include "Generator.h"
#include "HeightFile.h"
#include "HeightStats.h"
#include "Numbers.h"
#include "Preview.h"
#include "Progress.h"
#include "SafeFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestavo::map {

// At least 2, because sample spacing divides by N - 1.
int mapSizeOption(const CommandLine& line) {
    return line.has("size") ? parseIntInRange("--size", line.required("size"), 2, maxMapSize)
                            : defaultMapSize;
}

int runGenerate(const CommandLine& line) {
    GeneratorOptions options;
    options.size = mapSizeOption(line);
    if (line.has("seed")) {
        options.seed = parseSeed("--seed", line.required("seed"));
    }
    // Open the output first: an unwritable folder should fail before the long part.
    SafeFile file(line.required("output"));
    // Declared outside the block so the grid outlives the progress object, which is destroyed
    // before writing begins.
    HeightGrid grid;
    {
        Progress progress("generate");
        grid = generateLandscape(options, [&](double f) { progress.update(f); });
    }
    writeHeights(file, grid);
    // Reached only if every height was written; an exception before it leaves the output
    // uncommitted.
    file.commit();
    return 0;
}

int runPreview(const CommandLine& line) {
    const std::string& input = line.required("input");
    const std::string& output = line.required("output");
    const int width =
        line.has("width") ? parseIntInRange("--width", line.required("width"), 2, 8192) : 512;
    HeightGrid grid = readHeightFile(input, maxPreviewSourceSize);
    // The game plays any file of at least 2 x 2 samples; say how this one differs from what
    // it says it is, and draw what the game would.
    const HeightStats stats = measureHeightFile(input);
    // Only a warning: the picture is still drawn and the status stays 0.
    if (!stats.usable()) {
        std::string repairs;
        if (stats.layout.trailingBytes != 0) {
            repairs +=
                ", its " + std::to_string(stats.layout.trailingBytes) + " trailing bytes ignored";
        }
        // The three kinds are added up for the message: 2 NaN and 1 infinite sample read as "its 3
        // bad heights at 0".
        const std::uint64_t bad = stats.nanCount + stats.infiniteCount + stats.hugeCount;
        if (bad != 0) {
            repairs += ", its " + std::to_string(bad) + " bad heights at 0";
        }
        std::fprintf(stderr,
                     "kestavo-map: %s is not a usable height map (%s); drawn as the game would "
                     "play it%s\n",
                     input.c_str(), stats.problems().c_str(), repairs.c_str());
    }
    // Done after measuring, which reads the file itself, so the warning counts the samples as
    // stored. Heights of exactly 1e6 either way are kept.
    for (float& height : grid.heights) {
        if (!usableHeight(height)) {
            height = 0.0f;
        }
    }
    writeFileSafely(output, encodeRgbPng(renderPreview(grid, width)));
    return 0;
}

int runInspect(const CommandLine& line) {
    // The parser has made sure there is exactly one file name.
    const std::string& path = line.positionals.at(0);
    const HeightStats stats = measureHeightFile(path);
    std::fputs(formatReport(path, stats).c_str(), stdout);
    // Pushes the report out before the verdict goes to stderr, so the two keep their order when
    // both streams share a destination.
    std::fflush(stdout);
    if (!stats.usable()) {
        std::fprintf(stderr, "kestavo-map: %s is not a usable height map\n", path.c_str());
        return 1;
    }
    return 0;
}

} // namespace kestavo::map
