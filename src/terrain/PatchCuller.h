#pragma once

#include "terrain/HeightBounds.h"

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

struct Patch;

// The fog term's depth beyond which a line of this colour is pure white on screen: every channel
// is exactly 1.0, 255 however the GL converts or dithers it. The fog fades to white but reaches
// it only in float rounding, so the bound depends on how far the colour is from white; infinite
// when the colour is not a number, which turns this test off.
float whiteFogDepth(const glm::vec4& color);

// Decides whether a patch can put any pixel on screen: not when its box lies wholly outside the
// view volume, nor when all of it is deeper than the white-fog depth. Skipping such patches leaves
// the picture exactly as it was.
class PatchCuller {
public:
    // `viewProjection` is the product the terrain program holds; `model` maps unit terrain
    // coordinates to world units.
    PatchCuller(const glm::mat4& viewProjection, const glm::mat4& model, float whiteDepth);

    bool mayShow(const Patch& patch, HeightSpan heights) const;

private:
    glm::mat4 transform;
    float whiteDepth;
};
