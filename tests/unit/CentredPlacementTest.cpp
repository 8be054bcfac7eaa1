#include "platform/x11/CentredPlacement.h"

#include <gtest/gtest.h>

#include <optional>

TEST(CentredPlacement, CentresTheFrameInTheWorkAreaOrOnTheScreen) {
    struct Case {
        ScreenArea screen;
        std::optional<ScreenArea> workArea;
        FrameExtents frame;
        int x, y;
    };
    const FrameExtents none{};
    const FrameExtents titled{1, 1, 20, 1}; // openbox's frame: a title bar and a thin border
    for (const Case& c : {
             // Both sides worked out from their own length (not y from the width).
             Case{{0, 0, 1920, 1080}, std::nullopt, none, 448, 240},
             Case{{0, 0, 1366, 768}, std::nullopt, none, 171, 84},
             Case{{0, 0, 2560, 1440}, std::nullopt, none, 768, 420},
             // The frame's corner, so the frame and not only the window is centred.
             Case{{0, 0, 1366, 768}, std::nullopt, titled, 170, 73},
             // Panels at the top and bottom: centred in what they leave.
             Case{{0, 0, 1366, 768}, ScreenArea{0, 60, 1366, 668}, titled, 170, 83},
             Case{{0, 0, 1920, 1080}, ScreenArea{0, 30, 1920, 1050}, none, 448, 255},
             // A panel on the left.
             Case{{0, 0, 1920, 1080}, ScreenArea{48, 0, 1872, 1080}, none, 472, 240},
             // A work area reaching past the screen counts only where it is on it.
             Case{{0, 0, 1366, 768}, ScreenArea{-100, 0, 3000, 768}, none, 171, 84},
             // One that misses the screen, or is empty, is no guide.
             Case{{0, 0, 1366, 768}, ScreenArea{2000, 0, 500, 500}, none, 171, 84},
             Case{{0, 0, 1366, 768}, ScreenArea{0, 0, 0, 0}, none, 171, 84},
             // Too small a screen: the top-left corner, and the title bar, stay on it.
             Case{{0, 0, 800, 600}, std::nullopt, titled, 0, 0},
             Case{{0, 0, 1024, 600}, ScreenArea{0, 24, 1024, 576}, none, 0, 24},
             // Exactly the frame's size.
             Case{{0, 0, 1026, 621}, std::nullopt, titled, 0, 0},
         }) {
        const ScreenPoint origin = centredFrameOrigin(c.screen, c.workArea, c.frame, 1024, 600);
        EXPECT_EQ(origin.x, c.x) << c.screen.width << "x" << c.screen.height;
        EXPECT_EQ(origin.y, c.y) << c.screen.width << "x" << c.screen.height;
    }
}
