#include "terrain/HeightTextureSupport.h"

#include <gtest/gtest.h>

#include <string>

TEST(HeightTextureSupport, NamesWhatIsMissingAndWhatWorksInstead) {
    struct Case {
        HeightTextureSupport gl;
        int side;
        const char* says; // empty: the GL can draw it
        const char* instead;
    };
    const Case cases[] = {
        {{true, 16, 16384}, 4097, "", ""},
        {{true, 1, 4097}, 4097, "", ""},
        {{true, 16, 4096},
         4097,
         "4097 samples wide, but this GL's textures are at most 4096",
         "kestavo-map generate --size 2049"},
        {{true, 16, 2048}, 2049, "at most 2048", "--size 1025"},
        {{true, 16, 2}, 3, "at most 2", ""},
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
            EXPECT_EQ(line, "") << c.side;
            continue;
        }
        EXPECT_EQ(line.rfind("kestavo: ", 0), 0u) << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_NE(line.find(c.instead), std::string::npos) << line;
        EXPECT_NE(line.find("drawn and felt flat"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

TEST(HeightTextureSupport, TheFittingMapIsTheWidestPowerOfTwoPlusOne) {
    struct Case {
        int largest;
        int side;
    };
    for (const Case& c : {Case{0, 0}, Case{2, 0}, Case{3, 3}, Case{4096, 2049}, Case{4097, 4097},
                          Case{8192, 4097}, Case{16384, 16385 - 8192}}) {
        EXPECT_EQ(largestFittingSide(c.largest), c.side) << c.largest;
    }
}
