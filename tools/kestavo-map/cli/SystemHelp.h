#pragma once

#include <string>

namespace kestavo::map {

// The end of --help, which differs per system: how --parents compares with the system's own
// tools, and where the installed game plays a landscape of the player's own.
std::string systemHelp();

} // namespace kestavo::map
