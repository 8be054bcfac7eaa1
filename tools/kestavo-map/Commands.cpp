#include "Commands.h"

#include "Errors.h"
#include "Generator.h"
#include "HeightFile.h"
#include "HeightStats.h"
#include "Numbers.h"
#include "Preview.h"
#include "Progress.h"
#include "SafeFile.h"

#include <cstdio>

namespace kestavo::map {

int mapSizeOption(const CommandLine& line) {
    return line.has("size") ? parseIntInRange("--size", line.required("size"), 2, maxMapSize)
                            : defaultMapSize;
}

MissingFolders outputFolders(const CommandLine& line) {
    return line.has("parents") ? MissingFolders::Make : MissingFolders::Fail;
}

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

int runPreview(const CommandLine& line) {
    const std::string& input = line.required("input");
    const std::string& output = line.required("output");
    const int width =
        line.has("width") ? parseIntInRange("--width", line.required("width"), 2, 8192) : 512;
    const HeightGrid grid = readHeightFile(input, maxPreviewSourceSize);
    writeFileSafely(output, encodeRgbPng(renderPreview(grid, width)), outputFolders(line));
    return 0;
}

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

} // namespace kestavo::map
