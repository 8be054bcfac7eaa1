#pragma once

#include <string>
#include <vector>

namespace kestavo::map {

// Refuses an output that is the same file as one of the inputs, however it is reached (another
// name, a symbolic or a hard link): writing it would destroy the data being read. Compares
// device and inode, so an output that does not exist yet clashes with nothing.
void refuseOverwritingInputs(const std::string& output, const std::vector<std::string>& inputs);

} // namespace kestavo::map
