#pragma once

#include "cli/Command.h"

#include <memory>
#include <vector>

namespace kestavo::map {

// Every command, fresh, in the order --help lists them.
std::vector<std::unique_ptr<Command>> makeCommands();

} // namespace kestavo::map
