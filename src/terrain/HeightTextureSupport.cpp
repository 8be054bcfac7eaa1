#include "terrain/HeightTextureSupport.h"

namespace {

const char* const feltFlat = "the ground is drawn and felt flat";
const char* const otherGl =
    "a GL that has them draws the hills (Mesa's software GL does: LIBGL_ALWAYS_SOFTWARE=1)";

} // namespace

int largestFittingSide(int largestTexture) {
    int side = 0;
    for (int power = 1; power <= 30 && (1 << power) + 1 <= largestTexture; ++power) {
        side = (1 << power) + 1;
    }
    return side;
}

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
    if (side > gl.largestTexture) {
        std::string line = "kestavo: dat.raw is " + std::to_string(side) +
                           " samples wide, but this GL's textures are at most " +
                           std::to_string(gl.largestTexture) + " wide; " + feltFlat;
        const int fitting = largestFittingSide(gl.largestTexture);
        if (fitting > 0) {
            line += "; a map that fits shows its hills (kestavo-map generate --size " +
                    std::to_string(fitting) + ")";
        }
        return line;
    }
    return {};
}
