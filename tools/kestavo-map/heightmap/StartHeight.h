#pragma once

namespace kestavo::map {

// Where the tool's maps put the ground under the game's drop (heightfile::dropHeight): generated
// maps by their shape, imported ones by a shift.
constexpr double startHeight = 150.0;

} // namespace kestavo::map
