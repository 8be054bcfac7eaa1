#pragma once

#include "cli/CommandLine.h"
#include "heightmap/SafeFile.h"

namespace kestavo::map {

// Largest N the tool makes; a 8193 x 8193 map is already 268 MB.
constexpr int maxMapSize = 8193;

// --size, or the default.
int mapSizeOption(const CommandLine& line);
// --parents: make the missing folders of the output's path.
MissingFolders outputFolders(const CommandLine& line);

} // namespace kestavo::map
