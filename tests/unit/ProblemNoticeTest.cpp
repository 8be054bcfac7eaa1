/*
 * Checks how the game's messages reach a player who sees no terminal. The rules decide whether a
 * notice is wanted, turn the lines into its body text, and find the address of the session bus.
 * The environment is passed in as plain arguments, so no bus or notification server is needed
 * here.
 */
#include "app/ProblemNotice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ProblemNotice, OnlyLinesThatNoTerminalShows) {
    struct Case {
        std::vector<std::string> lines;
        bool terminal;
        bool wanted;
    };
    // A notice needs both at least one line and no terminal to show it.
    const Case cases[] = {
        {{}, false, false},
        {{}, true, false},
        {{"kestavo: fon.ttf was not found"}, true, false},
        {{"kestavo: fon.ttf was not found"}, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(problemNoticeWanted(c.lines, c.terminal), c.wanted)
            << c.lines.size() << " lines, terminal " << c.terminal;
    }
}

TEST(ProblemNotice, TheBodyHoldsEachLineOnALineOfItsOwn) {
    struct Case {
        std::vector<std::string> lines;
        bool markup;
        std::string body;
    };
    // Lines are joined by newlines, with none after the last. Among the bytes refused as UTF-8,
    // \xed\xa0\x80 would be the surrogate U+D800 and \xf4\x90\x80\x80 would be U+110000, one past
    // the last code point. "a\xff" is a literal of its own because the hex escape would otherwise
    // take in the b, and the length 8 keeps the string from ending at its zero byte.
    const Case cases[] = {
        {{"kestavo: one", "kestavo: two"}, false, "kestavo: one\nkestavo: two"},
        {{"only"}, true, "only"},
        {{"a", "", "c"}, false, "a\n\nc"},
        // Markup is escaped only for a server that reads it.
        {{"x < y & z > w"}, true, "x &lt; y &amp; z &gt; w"},
        {{"x < y & z > w"}, false, "x < y & z > w"},
        {{"&amp;"}, true, "&amp;amp;"},
        // UTF-8 stays; bytes that are not UTF-8 become '?', one each.
        {{"h\xc3\xb6he \xe2\x80\x94 \xf0\x9f\x8c\x8d"},
         false,
         "h\xc3\xb6he \xe2\x80\x94 \xf0\x9f\x8c\x8d"},
        {{"a\xff"
          "b\xc3"},
         false,
         "a?b?"},
        {{"\xc0\xaf overlong, \xed\xa0\x80 surrogate, \xf4\x90\x80\x80 too high"},
         false,
         "?? overlong, ??? surrogate, ???? too high"},
        {{std::string("nul\0byte", 8)}, false, "nul?byte"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(problemNoticeBody(c.lines, c.markup), c.body) << c.body;
    }
}

TEST(ProblemNotice, TheSessionBusIsTheOneNamedOrTheRuntimeFoldersOwn) {
    struct Case {
        const char* session;
        const char* runtime;
        // Whether the runtime folder holds a bus socket; it has no say when the session address is
        // given.
        bool socket;
        std::string address;
    };
    // A named session address is returned unchanged, and an empty one counts as unset. Otherwise
    // the runtime folder must be an absolute path with a socket, and "/bus" is added to it. In the
    // escaped row a space becomes %20 and a comma %2c, while slashes stay.
    const Case cases[] = {
        {"unix:path=/run/user/1000/bus", "/run/user/1000", true, "unix:path=/run/user/1000/bus"},
        {"unix:abstract=/tmp/dbus-x", nullptr, false, "unix:abstract=/tmp/dbus-x"},
        {nullptr, "/run/user/1000", true, "unix:path=/run/user/1000/bus"},
        {"", "/run/user/1000", true, "unix:path=/run/user/1000/bus"},
        // Escaped as the bus reads an address's value.
        {nullptr, "/tmp/my run,dir;x=1", true, "unix:path=/tmp/my%20run%2cdir%3bx%3d1/bus"},
        // No bus is started for the game: with none named and no socket, none.
        {nullptr, "/run/user/1000", false, ""},
        {nullptr, nullptr, true, ""},
        {nullptr, "", true, ""},
        {nullptr, "relative/dir", true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sessionBusAddress(c.session, c.runtime, c.socket), c.address)
            << (c.session ? c.session : "(unset)") << " " << (c.runtime ? c.runtime : "(unset)");
    }
}
