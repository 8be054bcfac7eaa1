#pragma once

#include <string>

// What the landscape needs of the GL to lift its grid by the heights: a float texture, read in
// the vertex stage, as wide as the height map or, when the map is wider, as wide as it goes.
struct HeightTextureSupport {
    bool floatTextures = false;
    int vertexTextureUnits = 0;
    int largestTexture = 0;
};

// The one line (without its line break) that says why this GL cannot draw a landscape `side`
// samples wide, what the player gets instead and what works; empty when it can draw it.
std::string heightTextureProblem(const HeightTextureSupport& gl, int side);

// The side of the height texture for a map `side` samples wide: the map's own, or the widest the
// GL takes when the map is wider, which then holds the map resampled.
int heldTextureSide(const HeightTextureSupport& gl, int side);

// The one line (without its line break) that says a map `side` samples wide is drawn and felt at
// `held` samples, resampled, since the GL's textures are no wider.
std::string resampledLine(int side, int held);
