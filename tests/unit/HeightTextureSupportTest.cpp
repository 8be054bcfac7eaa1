/*
 * Checks what is made of the limits a GL reports. One rule names the reason when heights cannot be
 * read from a texture and the ground falls back to flat; another gives the side at which a map is
 * held when it is wider than the textures; a third words the line that tells of the resampling.
 * Being too narrow for the map is therefore not a problem in itself.
 */
#include "terrain/HeightTextureSupport.h"

#include <gtest/gtest.h>

#include <string>

TEST(HeightTextureSupport, NamesWhatIsMissingAndWhatWorksInstead) {
    struct Case {
        // Its values are, in order, whether there are float textures, how many textures the vertex
        // stage can read, and the widest texture.
        HeightTextureSupport gl;
        int side;
        const char* says; // empty: the GL can draw it
        const char* instead;
    };
    // A limit of 2 is enough for a map 3 wide, since it can be resampled. A limit of 1 serves only
    // a map that is itself 1 wide.
    const Case cases[] = {
        {{true, 16, 16384}, 4097, "", ""},
        {{true, 1, 4097}, 4097, "", ""},
        // Narrower textures hold the map resampled, which is no reason to draw it flat.
        {{true, 16, 4096}, 4097, "", ""},
        {{true, 16, 2}, 3, "", ""},
        {{true, 16, 1}, 1, "", ""},
        {{true, 16, 1}, 2, "at most 1 wide", "LIBGL_ALWAYS_SOFTWARE=1"},
        {{true, 16, 0}, 4097, "at most 0 wide", "LIBGL_ALWAYS_SOFTWARE=1"},
        {{false, 16, 16384}, 257, "no float textures", "LIBGL_ALWAYS_SOFTWARE=1"},
        {{true, 0, 16384},
         257,
         "cannot read textures in the vertex stage",
         "LIBGL_ALWAYS_SOFTWARE=1"},
        // The first missing capability is the one named.
        {{false, 0, 16}, 4097, "vertex stage", ""},
    };
    for (const Case& c : cases) {
        const std::string line = heightTextureProblem(c.gl, c.side);
        if (std::string(c.says).empty()) {
            EXPECT_EQ(line, "") << c.side << " on " << c.gl.largestTexture;
            continue;
        }
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(line.rfind("kestavo: ", 0), 0u) << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_NE(line.find(c.instead), std::string::npos) << line;
        EXPECT_NE(line.find("drawn and felt flat"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

TEST(HeightTextureSupport, AMapWiderThanTheTexturesIsHeldAtTheirWidest) {
    struct Case {
        int largest;
        int side;
        int held;
    };
    // The result is the smaller of the two widths. 4097 stays 4097 when the GL allows it, so there
    // is no rounding to a power of two, and 65 on 4096 stays 65, so a map is not widened.
    for (const Case& c : {Case{16384, 4097, 4097}, Case{4097, 4097, 4097}, Case{4096, 4097, 4096},
                          Case{2048, 4097, 2048}, Case{8192, 8193, 8192}, Case{2, 3, 2},
                          Case{4096, 65, 65}, Case{64, 1, 1}}) {
        HeightTextureSupport gl{true, 16, c.largest};
        EXPECT_EQ(heldTextureSide(gl, c.side), c.held) << c.side << " on " << c.largest;
    }
}

TEST(HeightTextureSupport, SaysInOneLineAtWhichSizeTheGroundIsDrawnAndFelt) {
    // The map's side comes first, then the side held. The whole text is compared, so a change of
    // wording has to be made here as well.
    EXPECT_EQ(resampledLine(4097, 4096),
              "kestavo: dat.raw is 4097 samples wide, but this GL's textures are at most 4096 "
              "wide; the ground is drawn and felt at 4096 by 4096 samples, resampled from it");
}
