#pragma once

#include "cli/Command.h"

#include <vector>

namespace kestavo::map {

// Every command, in the order --help lists them.
const std::vector<const Command*>& commandTable();

} // namespace kestavo::map
