#pragma once

#include "cli/Command.h"
#include "heightmap/SafeFile.h"

namespace kestavo::map {

// Largest N the tool makes; a 8193 x 8193 map is already 268 MB.
constexpr int maxMapSize = 8193;

// The options several commands share, declared alike in each.
// --size N: the map's side, heightfile::smallestSide to maxMapSize.
Option& addSizeOption(Command& command, int& size);
// --parents: make the missing folders of the output's path.
Option& addParentsOption(Command& command, bool& parents);
constexpr const char* parentsOptionName = "parents";

MissingFolders outputFolders(bool parents);

} // namespace kestavo::map
