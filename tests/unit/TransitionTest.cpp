/*
 * Checks how a fade's progress moves between 1 and 0, when it leaves the list, and which alpha
 * byte it shows on the way. Whole runs go through runFade, which ticks a one-entry list until it
 * empties; the boundary tests set progress by hand, so they don't depend on accumulated rounding.
 */
#include "app/Transition.h"
#include "app/GameRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct FadeRun {
    int ticksToRetire;
    int lastAlpha; // alpha byte of the last frame drawn while the fade was listed
};

FadeRun runFade(int direction, float speed) {
    std::vector<Transition*> list{new Transition(direction, speed)};
    FadeRun run{0, alphaByte(list[0]->progress)};
    // The cap turns a fade that never retires into a failed tick count instead of an endless loop.
    while (!list.empty() && run.ticksToRetire < 1000) {
        advanceTransitions(list);
        ++run.ticksToRetire;
        // The retiring tick empties the list, so lastAlpha keeps the value from the tick before.
        if (!list.empty()) {
            run.lastAlpha = alphaByte(list[0]->progress);
        }
    }
    return run;
}

} // namespace

TEST(Transition, StartsAtItsOwnEndAndStepsByTheSpeed) {
    // What the two directions stand for is fixed: 0 fades in, anything else out.
    EXPECT_EQ(fadeIn, 0);
    EXPECT_NE(fadeOut, 0);

    const Transition in(fadeIn, 2.5f);
    EXPECT_EQ(in.progress, 1.0f);
    EXPECT_LT(in.step, -0.025f);
    EXPECT_EQ(alphaByte(in.progress), 255); // the first frame is fully black

    const Transition out(fadeOut, 1.5f);
    EXPECT_EQ(out.progress, 0.0f);
    EXPECT_GT(out.step, 0.015f);
    // The multiplier is the float 0.010000001f, exactly 10737419 / 2^30; the product is rounded
    // once, from double. The double literal 0.010000001 would give the next float up.
    EXPECT_EQ(out.step, static_cast<float>(1.5 * std::ldexp(10737419.0, -30)));
    EXPECT_NE(out.step, static_cast<float>(1.5 * 0.010000001));
}

TEST(Transition, RetiresOnItsTickAndNeverDrawsPastTheBound) {
    struct Case {
        int direction;
        float speed;
        int ticks;
        int lastAlpha;
    };
    // At speed 1.5 a step is about 0.015: 66 ticks reach 0.99, which gives alpha 252, and the 67th
    // passes 1. Direction 7 must match fadeOut.
    for (const Case& c : {Case{fadeIn, 2.5f, 41, 0}, Case{fadeOut, 2.5f, 41, 254},
                          Case{fadeOut, 1.5f, 67, 252}, Case{7, 2.5f, 41, 254}}) {
        const FadeRun run = runFade(c.direction, c.speed);
        EXPECT_EQ(run.ticksToRetire, c.ticks) << c.direction << " " << c.speed;
        EXPECT_EQ(run.lastAlpha, c.lastAlpha) << c.direction << " " << c.speed;
    }
}

TEST(Transition, ExactBoundsStayOneMoreTick) {
    std::vector<Transition*> list{new Transition(fadeOut, 2.5f)};
    // Both values are exact in binary, so the first tick lands on 1.0 exactly; only the second
    // goes beyond it.
    list[0]->progress = 0.75f;
    list[0]->step = 0.25f;
    EXPECT_EQ(advanceTransitions(list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->progress, 1.0f);
    EXPECT_EQ(alphaByte(list[0]->progress), 255);
    EXPECT_EQ(advanceTransitions(list), 1);
    EXPECT_TRUE(list.empty());

    Transition in(fadeIn, 2.5f);
    in.progress = 0.0f;
    EXPECT_FALSE(transitionFinished(in));
    in.progress = -0.0001f;
    EXPECT_TRUE(transitionFinished(in));
}

TEST(Transition, RetiringKeepsTheOthersInOrder) {
    auto* done1 = new Transition(fadeOut, 2.5f);
    auto* keep1 = new Transition(fadeOut, 2.5f);
    auto* done2 = new Transition(fadeIn, 2.5f);
    auto* keep2 = new Transition(fadeIn, 2.5f);
    // Each starts on its end bound, so a single step carries it past.
    done1->progress = 1.0f;
    done2->progress = 0.0f;
    std::vector<Transition*> list{done1, done2, keep1, keep2};
    EXPECT_EQ(advanceTransitions(list), 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], keep1);
    EXPECT_EQ(list[1], keep2);
    // Only the survivors are deleted here; the retired pointers must not be used after the call.
    for (Transition* fade : list) {
        delete fade;
    }
}

TEST(Transition, AlphaByteTruncates) {
    EXPECT_EQ(alphaByte(1.0f), 255);
    // 0.5 * 255 is 127.5, which rounding would make 128.
    EXPECT_EQ(alphaByte(0.5f), 127);
    EXPECT_EQ(alphaByte(0.0f), 0);
    EXPECT_EQ(alphaByte(0.999f), 254);
}
