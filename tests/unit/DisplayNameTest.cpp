/*
 * Holds parseDisplayName, and the helpers that read its result, to a table of X display names.
 * Each row is parsed into a fresh DisplayName and the helpers are then asked about that object, so
 * a row pins both the stored parts and the connection choices drawn from them. Two further tests
 * cover when a host must be numeric and what a refused text leaves behind.
 */
#include "platform/x11/DisplayName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// How a display's name is reached, as one line of the table.
struct Reading {
    std::string protocol;
    std::string host;
    unsigned number;
    unsigned screen;
    // local and tcp are answered separately: both are true for ":0", and both are false for
    // "decnet/host:45", which leaves no way to connect.
    bool local;
    bool tcp;
    // The host as TCP would be given it: "localhost" where the name has none, and "::1" for
    // "[::1]". It is checked even in rows where tcp is false.
    std::string tcpHost;
    // 6000 plus the display number, cut to 16 bits: 45 gives 6045, while 59536 gives 65536, which
    // wraps to 0.
    unsigned short port;
    // Set by brackets or by the inet6 protocol; a bare "::1" leaves it false.
    bool ipv6;
};

} // namespace

TEST(DisplayName, ReadsEverySpellingTheXLibraryReads) {
    struct Case {
        const char* text;
        Reading reading;
    };
    const Case cases[] = {
        {":0", {"", "", 0, 0, true, true, "localhost", 6000, false}},
        {":45.0", {"", "", 45, 0, true, true, "localhost", 6045, false}},
        {":45.1", {"", "", 45, 1, true, true, "localhost", 6045, false}},
        {"unix:45", {"", "unix", 45, 0, true, false, "unix", 6045, false}},
        {"unix/:45", {"unix", "", 45, 0, true, false, "localhost", 6045, false}},
        {"localhost:45", {"", "localhost", 45, 0, false, true, "localhost", 6045, false}},
        {"127.0.0.1:45.2", {"", "127.0.0.1", 45, 2, false, true, "127.0.0.1", 6045, false}},
        // The last colon ends the host, so an IPv6 address needs no brackets.
        {"::1:45", {"", "::1", 45, 0, false, true, "::1", 6045, false}},
        {"[::1]:45", {"", "[::1]", 45, 0, false, true, "::1", 6045, true}},
        {"[fe80::1]:7.0", {"", "[fe80::1]", 7, 0, false, true, "fe80::1", 6007, true}},
        {"tcp/localhost:45", {"tcp", "localhost", 45, 0, false, true, "localhost", 6045, false}},
        {"inet/host.example:3",
         {"inet", "host.example", 3, 0, false, true, "host.example", 6003, false}},
        {"inet6/::1:45", {"inet6", "::1", 45, 0, false, true, "::1", 6045, true}},
        {"inet6/[::1]:45", {"inet6", "[::1]", 45, 0, false, true, "::1", 6045, true}},
        // No way to connect, as in the X library: TCP with no host, or an unknown protocol.
        {"tcp/:45", {"tcp", "", 45, 0, false, false, "localhost", 6045, false}},
        {"decnet/host:45", {"decnet", "host", 45, 0, false, false, "host", 6045, false}},
        // The port is 16 bits wide in the X library too.
        {":59536", {"", "", 59536, 0, true, true, "localhost", 0, false}},
    };
    for (const Case& c : cases) {
        DisplayName name;
        ASSERT_TRUE(parseDisplayName(c.text, name)) << c.text;
        EXPECT_EQ(name.protocol, c.reading.protocol) << c.text;
        EXPECT_EQ(name.host, c.reading.host) << c.text;
        EXPECT_EQ(name.number, c.reading.number) << c.text;
        EXPECT_EQ(name.screen, c.reading.screen) << c.text;
        EXPECT_EQ(usesLocalSocket(name), c.reading.local) << c.text;
        EXPECT_EQ(usesTcp(name), c.reading.tcp) << c.text;
        EXPECT_EQ(tcpHost(name), c.reading.tcpHost) << c.text;
        EXPECT_EQ(tcpPort(name), c.reading.port) << c.text;
        EXPECT_EQ(wantsIpv6(name), c.reading.ipv6) << c.text;
    }
}

TEST(DisplayName, OnlyABracketedAddressMustBeNumeric) {
    DisplayName name;
    ASSERT_TRUE(parseDisplayName("[::1]:0", name));
    EXPECT_TRUE(isNumericHost(name));
    // The same object is parsed again, so a numeric answer left over from the bracketed name would
    // show here.
    ASSERT_TRUE(parseDisplayName("::1:0", name));
    EXPECT_FALSE(isNumericHost(name));
    ASSERT_TRUE(parseDisplayName("localhost:0", name));
    EXPECT_FALSE(isNumericHost(name));
}

TEST(DisplayName, RefusesWhatIsNotADisplayNameAndKeepsTheOldReading) {
    // The texts lack a colon or a number, carry something other than digits, or have an unfinished
    // screen or a second dot. The last one is refused although 1234567890 would fit in 32 unsigned
    // bits.
    for (const char* text : {"", "garbage", ":", "host:", ":x", ":1x", ":0.", ":0.x", ":0.0.0",
                             "localhost", "unix/", ":-1", ":1234567890"}) {
        DisplayName name;
        // A marker set before the call shows that a failed parse leaves the caller's host as it
        // was.
        name.host = "kept";
        EXPECT_FALSE(parseDisplayName(text, name)) << text;
        EXPECT_EQ(name.host, "kept") << text;
    }
}
