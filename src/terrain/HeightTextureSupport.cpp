/*
 * Judges from the GL's limits whether the hills can be drawn, and words the messages about it.
 * heightTextureProblem is the gate: heldTextureSide gives a usable side only after it has returned
 * an empty string. resampledLine fits the case where that side is smaller than the map's.
 */
#include "terrain/HeightTextureSupport.h"

#include <algorithm>

namespace {

const char* const feltFlat = "the ground is drawn and felt flat";
const char* const otherGl =
    "a GL that has them draws the hills (Mesa's software GL does: LIBGL_ALWAYS_SOFTWARE=1)";

} // namespace

std::string heightTextureProblem(const HeightTextureSupport& gl, int side) {
    if (gl.vertexTextureUnits < 1) {
        return std::string("kestavo: this GL cannot read textures in the vertex stage, which "
                           "lifts the landscape by its heights; ") +
               feltFlat + "; " + otherGl;
    }
    if (!gl.floatTextures) {
        return std::string("kestavo: this GL has no float textures (neither OpenGL 3.0 nor "
                           "GL_ARB_texture_float), which hold the landscape's heights; ") +
               feltFlat + "; " + otherGl;
    }
    // Any GL takes 64 texels; one that says it takes fewer than a 2 by 2 grid is broken.
    if (gl.largestTexture < std::min(side, 2)) {
        // A texture narrower than the map is no problem in itself, since the map is then
        // resampled; only a limit below min(side, 2) ends here.
        return "kestavo: this GL says its textures are at most " +
               std::to_string(gl.largestTexture) + " wide, too few for the landscape's heights; " +
               feltFlat + "; " + otherGl;
    }
    return {};
}

int heldTextureSide(const HeightTextureSupport& gl, int side) {
    // With a limit of 2048, a 4097 map is held at 2048 and a 1025 map stays at 1025.
    return std::min(side, gl.largestTexture);
}

std::string resampledLine(int side, int held) {
    return "kestavo: dat.raw is " + std::to_string(side) +
           " samples wide, but this GL's textures are at most " + std::to_string(held) +
           " wide; the ground is drawn and felt at " + std::to_string(held) + " by " +
           std::to_string(held) + " samples, resampled from it";
}
