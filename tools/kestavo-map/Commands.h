#pragma once

#include "CommandLine.h"
#include "SafeFile.h"

namespace kestavo::map {

// Largest N the tool makes; a 8193 x 8193 map is already 268 MB.
constexpr int maxMapSize = 8193;
// Largest N it reads for a preview.
constexpr int maxPreviewSourceSize = 16385;

// --size, or the default.
int mapSizeOption(const CommandLine& line);
// --parents: make the missing folders of the output's path.
MissingFolders outputFolders(const CommandLine& line);

// Each returns the exit status; errors are thrown as MapError / UsageError.
int runGenerate(const CommandLine& line);
int runImport(const CommandLine& line);
int runPreview(const CommandLine& line);
int runInspect(const CommandLine& line);

} // namespace kestavo::map
