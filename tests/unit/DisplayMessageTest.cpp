/*
 * Checks the messages the game prints when it cannot use the display or start OpenGL. The tests
 * fill in a DisplayHold by hand, pass it to the function that words the message, and look for the
 * key parts in order. The wording between those parts is left free to change.
 */
#include "app/DisplayMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The other fields keep their defaults or stay empty; a test then sets those that its state needs.
DisplayHold holdOf(DisplayState state, const std::string& display) {
    DisplayHold hold{state, {}, {}, display};
    return hold;
}

// Each part must be in the line, in this order.
void expectInOrder(const std::string& line, std::initializer_list<const char*> parts) {
    std::size_t at = 0;
    for (const char* part : parts) {
        const std::size_t found = line.find(part, at);
        ASSERT_NE(found, std::string::npos) << "\"" << part << "\" in: " << line;
        // The next part must start after the start of this one. A failed ASSERT leaves only this
        // helper, so the calling test goes on with its other checks.
        at = found + 1;
    }
}

} // namespace

TEST(DisplayMessage, EachProblemNamesTheDisplayWhatWasFoundAndWhatToTry) {
    // A display that is held is no problem, so its line is empty. The second argument is the time
    // limit in milliseconds: 5000 appears as 5 s.
    EXPECT_EQ(displayProblemLine(holdOf(DisplayState::Held, ":0"), 5000), "");

    // An empty display name stands for DISPLAY not being set.
    DisplayHold unset = holdOf(DisplayState::Missing, "");
    expectInOrder(displayProblemLine(unset, 5000),
                  {"kestavo: cannot open the display", "DISPLAY is not set", "desktop session"});

    DisplayHold nothing = holdOf(DisplayState::Missing, ":77");
    nothing.found = "no socket /tmp/.X11-unix/X77";
    expectInOrder(displayProblemLine(nothing, 5000),
                  {"cannot open the display \":77\"", "(no socket /tmp/.X11-unix/X77)"});

    // With `found` set, the line names the step that took too long. Without it, as in the next
    // check, it says that the display took the connection but never answered.
    DisplayHold slow = holdOf(DisplayState::Silent, "far:0");
    slow.found = "looking up the host far";
    expectInOrder(displayProblemLine(slow, 5000),
                  {"\"far:0\"", "looking up the host far took over 5 s"});

    expectInOrder(displayProblemLine(holdOf(DisplayState::Silent, ":3"), 5000),
                  {"accepted the connection but did not answer within 5 s"});

    DisplayHold refused = holdOf(DisplayState::Refused, ":3");
    expectInOrder(displayProblemLine(refused, 5000),
                  {"the display refused the connection (it gave no reason)", "XAUTHORITY"});
    // The same hold now has a reason, which must replace the remark that none was given.
    refused.reason = "Go away";
    expectInOrder(displayProblemLine(refused, 5000), {"refused the connection (Go away)"});

    DisplayHold screen = holdOf(DisplayState::NoScreen, ":3.1");
    // Screens count from 0, so a display with one screen has only screen 0 and asking for screen 1
    // fails. The semicolon in the expected text pins the singular "screen".
    screen.screen = 1;
    screen.screens = 1;
    expectInOrder(displayProblemLine(screen, 5000),
                  {"\":3.1\"", "names screen 1", "has 1 screen;", "screen 0"});

    expectInOrder(displayProblemLine(holdOf(DisplayState::NoGlx, ":3"), 5000),
                  {"\":3\"", "no OpenGL", "GLX", "ssh -Y"});
    expectInOrder(displayProblemLine(holdOf(DisplayState::NoGlVisual, ":3"), 5000),
                  {"\":3\"", "visual", "ssh -Y"});
    expectInOrder(displayProblemLine(holdOf(DisplayState::NoGlContext, ":3"), 5000),
                  {"\":3\"", "OpenGL context", "ssh -Y"});
    // The same state as just above, but with indirect rendering the advice is to unset the
    // variable.
    DisplayHold indirect = holdOf(DisplayState::NoGlContext, ":3");
    indirect.indirect = true;
    expectInOrder(displayProblemLine(indirect, 5000),
                  {"OpenGL context", "unset LIBGL_ALWAYS_INDIRECT"});
}

TEST(DisplayMessage, EveryLineIsOneLine) {
    // The loop relies on the states being numbered from 0 without gaps and on NoGlContext being
    // the last; a state added after it would go untested. An empty line passes too.
    for (int state = 0; state <= static_cast<int>(DisplayState::NoGlContext); ++state) {
        const std::string line =
            displayProblemLine(holdOf(static_cast<DisplayState>(state), ":1"), 5000);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

TEST(DisplayMessage, ALostConnectionNamesTheDisplayAndIndirectRendering) {
    // The connection was good before it was lost, so the state is still Held, yet this function
    // must give a message.
    DisplayHold hold = holdOf(DisplayState::Held, ":6");
    const std::string direct = displayLostLine(hold);
    expectInOrder(direct, {"kestavo: the display \":6\" closed the game's connection", "stopped",
                           "desktop session"});
    // The hint about indirect rendering may appear only when that is in use.
    EXPECT_EQ(direct.find("INDIRECT"), std::string::npos) << direct;
    hold.indirect = true;
    expectInOrder(displayLostLine(hold),
                  {"\":6\" closed the game's connection", "unset LIBGL_ALWAYS_INDIRECT"});
    EXPECT_EQ(displayLostLine(hold).find('\n'), std::string::npos);
}

TEST(GlStartMessage, SaysWhatTheLoaderSaidAndWhatToTry) {
    // The flag says whether indirect rendering is on: if so the advice is to unset it, otherwise
    // the line names the OpenGL version needed.
    expectInOrder(glStartProblemLine("Missing GL version", true),
                  {"kestavo: OpenGL did not start (Missing GL version)", "unset it"});
    expectInOrder(glStartProblemLine("Missing GL version", false),
                  {"OpenGL did not start (Missing GL version)", "OpenGL 2.0"});
    EXPECT_EQ(glStartProblemLine("x", false).find("INDIRECT"), std::string::npos);
}
