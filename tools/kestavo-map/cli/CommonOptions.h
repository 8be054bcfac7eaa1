#pragma once

#include "cli/CommandLine.h"

namespace kestavo::map {

// Largest N the tool makes; a 8193 x 8193 map is already 268 MB.
constexpr int maxMapSize = 8193;

// --size, or the default.
int mapSizeOption(const CommandLine& line);

} // namespace kestavo::map
