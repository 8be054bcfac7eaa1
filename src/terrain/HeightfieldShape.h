#pragma once

class btHeightfieldTerrainShape;

// The landscape's collision shape over the first side * side float samples, read in place:
// spread over all of the drawn landscape whatever the grid's side, heights unscaled, diamond-split
// cells.
btHeightfieldTerrainShape* createHeightfieldShape(const char* samples, int side, float minHeight,
                                                  float maxHeight);

// The body's height that puts a sample of value h at world height h.
float heightfieldOriginY(float minHeight, float maxHeight);
