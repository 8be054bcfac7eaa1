#pragma once

#include <string>

// What the landscape needs of the GL to lift its grid by the heights: a float texture, read in
// the vertex stage, as wide as the height map.
struct HeightTextureSupport {
    bool floatTextures = false;
    int vertexTextureUnits = 0;
    int largestTexture = 0;
};

// The one line (without its line break) that says why this GL cannot draw a landscape `side`
// samples wide, what the player gets instead and what works; empty when it can draw it.
std::string heightTextureProblem(const HeightTextureSupport& gl, int side);

// The widest map of 2^k + 1 samples (the widths the map tool makes and the drawn grid divides
// evenly) that a GL whose textures take at most `largestTexture` texels can hold; 0 for none.
int largestFittingSide(int largestTexture);
