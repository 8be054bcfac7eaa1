#include "cli/CommonOptions.h"

#include "cli/Numbers.h"
#include "generate/Generator.h"

namespace kestavo::map {

int mapSizeOption(const CommandLine& line) {
    return line.has("size") ? parseIntInRange("--size", line.required("size"),
                                              heightfile::smallestSide, maxMapSize)
                            : heightfile::defaultSide;
}

MissingFolders outputFolders(const CommandLine& line) {
    return line.has("parents") ? MissingFolders::Make : MissingFolders::Fail;
}

} // namespace kestavo::map
