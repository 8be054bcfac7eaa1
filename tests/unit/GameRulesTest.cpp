/*
 * Checks the rules that turn loop time, speed and game state into a decision or a shown value:
 * whether a tick runs, whether the goal is reached, which frame is drawn, what the speed line says
 * and how the terrain is coloured. Each test calls its rule directly with values at or around the
 * edges. Speeds for the goal and the colours are derived from winningSpeed, so these tests follow
 * that constant when it changes.
 */
#include "app/GameRules.h"
#include "app/FrameText.h"
#include "app/HeadsUpLayout.h"
#include "terrain/Terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

TEST(TickGate, TicksOnlyAfterMoreThanTenMilliseconds) {
    struct Case {
        int ms;
        bool tick;
        float interpolation;
    };
    // Without a tick the interpolation is ms / 10, so 3 gives 0.3 and 10 gives 1.0. From 11 on a
    // tick is due and the interpolation is 0, however long the gap was.
    for (const Case& c : {Case{0, false, 0.0f}, Case{3, false, 0.3f}, Case{10, false, 1.0f},
                          Case{11, true, 0.0f}, Case{35, true, 0.0f}, Case{1000, true, 0.0f}}) {
        const LoopStep step = gateTick(c.ms);
        EXPECT_EQ(step.tick, c.tick) << c.ms;
        EXPECT_FLOAT_EQ(step.interpolation, c.interpolation) << c.ms;
    }
}

TEST(WinRule, ThresholdIsInclusiveAndNaNNeverWins) {
    EXPECT_TRUE(speedGoalReached(winningSpeed));
    // The largest float below the threshold must still lose, so the comparison has no tolerance.
    EXPECT_FALSE(speedGoalReached(std::nextafter(winningSpeed, 0.0f)));
    EXPECT_TRUE(speedGoalReached(std::numeric_limits<float>::infinity()));
    // Every ordered comparison with NaN is false, so a rule turned round to "not below the
    // threshold" would fail here.
    EXPECT_FALSE(speedGoalReached(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(speedGoalReached(0.0f));
}

TEST(WinRule, TheGoalLineNamesTheWinningSpeed) {
    // The goal line is found by its index, so reordering headsUpLines affects this test.
    const std::string goal = headsUpLines[1].text;
    const std::string speed = std::to_string(static_cast<int>(winningSpeed));
    // The space in front keeps a longer number that merely ends in these digits from matching.
    EXPECT_NE(goal.find(" " + speed + " km/h"), std::string::npos) << goal;
}

TEST(FrameChoice, FollowsTheGameState) {
    struct Case {
        bool open, won, fade, running;
        FrameKind kind;
    };
    // A closed window comes before everything else. A won game reaches the closing screen only
    // when the fade is over, and running matters only when the game is neither won nor fading.
    for (const Case& c : {
             Case{false, true, true, true, FrameKind::Nothing},
             Case{true, true, false, true, FrameKind::ClosingScreen},
             Case{true, true, false, false, FrameKind::ClosingScreen}, // win and close together
             Case{true, false, false, false, FrameKind::Blank},
             Case{true, true, true, true, FrameKind::Game}, // win fade still running
             Case{true, false, true, false, FrameKind::Game},
             Case{true, false, false, true, FrameKind::Game},
         }) {
        EXPECT_EQ(chooseFrame(c.open, c.won, c.fade, c.running), c.kind)
            << c.open << c.won << c.fade << c.running;
    }
}

TEST(SpeedLine, FormatsLikeADefaultStream) {
    struct Case {
        float speed;
        const char* line;
    };
    // A default stream writes six significant digits, so 123.4567 becomes 123.457 and 1234567
    // needs an exponent. Small numbers change over below 0.0001, which itself is still written
    // out.
    for (const Case& c : {Case{0.0f, "Speed: 0"}, Case{2.5f, "Speed: 2.5"},
                          Case{12.5f, "Speed: 12.5"}, Case{850.0f, "Speed: 850"},
                          Case{123.4567f, "Speed: 123.457"}, Case{1234567.0f, "Speed: 1.23457e+06"},
                          Case{0.00005f, "Speed: 5e-05"}, Case{0.0001f, "Speed: 0.0001"}}) {
        EXPECT_EQ(speedLine(c.speed), c.line);
    }
}

TEST(TerrainColor, MovesFromBlueToRedUnclamped) {
    struct Case {
        float speed;
        float r, b;
    };
    const float w = winningSpeed;
    // Red is the speed's magnitude over w and blue is 1 minus red. At 1.5 w that gives 1.5 and
    // -0.5, outside the usual colour range; at -w / 2 it gives 0.5 and 0.5, as for w / 2.
    for (const Case& c : {Case{0, 0, 1}, Case{w / 2, 0.5f, 0.5f}, Case{w, 1, 0},
                          Case{w * 1.5f, 1.5f, -0.5f}, Case{-w / 2, 0.5f, 0.5f}}) {
        const glm::vec4 color = terrainColor(c.speed);
        EXPECT_FLOAT_EQ(color.r, c.r) << c.speed;
        EXPECT_EQ(color.g, 0.0f);
        EXPECT_FLOAT_EQ(color.b, c.b) << c.speed;
        EXPECT_EQ(color.a, 1.0f);
    }
}
