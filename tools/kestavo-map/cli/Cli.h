#pragma once

namespace kestavo::map {

// The whole tool: parses argv, runs the command, reports errors as one "kestavo-map: " line
// on stderr. Returns the exit status: 0 done, 1 failed, 2 bad command line.
int runCli(int argc, char** argv);

} // namespace kestavo::map
