#pragma once

#include <cstdint>

class btHeightfieldTerrainShape;

// How each grid cell is split into two triangles: in the physics engine's diamond pattern, or
// every cell from its low x, low z corner to its high x, high z corner, as the terrain's grid is
// drawn.
enum class CellSplit : std::uint8_t { Diamond, AsDrawn };

// The landscape's collision shape over the first side * side float samples, read in place:
// spread over all of the drawn landscape whatever the grid's side, heights unscaled.
btHeightfieldTerrainShape* createHeightfieldShape(const char* samples, int side, float minHeight,
                                                  float maxHeight,
                                                  CellSplit split = CellSplit::Diamond);

// The body's height that puts a sample of value h at world height h.
float heightfieldOriginY(float minHeight, float maxHeight);
