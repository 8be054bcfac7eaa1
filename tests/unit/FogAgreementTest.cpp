// The culler computes where the fog turns the wireframe white from the constants; the screen
// shows what the terrain's fragment program computes. This holds the program's text, which
// stays as it is, to the constants and to the form the culler assumes.
#include "world/Shaders.h"
#include "world/WorldConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

namespace {

// The fog's form as whiteFogDepth inverts it, the numbers left open: LOG2, the unit depth and
// the two density factors (the GL's fog density, or a number written in).
const std::regex
    fogForm(R"(.*const float LOG2 = ([0-9.]+);)"
            R"(float z = 1\.0 - \(gl_FragCoord\.z / gl_FragCoord\.w\) / ([0-9.]+);)"
            R"(float factor = clamp\(exp2\(-(\S+) \* (\S+) \* z \* z \* LOG2\), 0\.0, 1\.0\);)"
            R"(gl_FragColor = mix\(vec4\(1\), u_Color, factor\);\}$)");

} // namespace

TEST(FogAgreement, TheTerrainProgramDrawsTheFogTheCullerComputes) {
    const std::string text = terrainFragmentShader;
    std::smatch numbers;
    ASSERT_TRUE(std::regex_match(text, numbers, fogForm))
        << "the fog's form changed; whiteFogDepth must follow it: " << text;
    // exp2(-x * LOG2) is exp(-x) only with LOG2 the base-2 logarithm of e.
    EXPECT_NEAR(std::stod(numbers[1]), 1.0 / std::log(2.0), 1e-6);
    EXPECT_EQ(std::stof(numbers[2]), fogUnitDepth);
    for (int factor : {3, 4}) {
        const std::string density = numbers[factor];
        // The GL's fog density is the frame's (a GL test checks the frame sets fogDensity).
        if (density != "gl_Fog.density") {
            EXPECT_EQ(std::stof(density), fogDensity) << density;
        }
    }
}
