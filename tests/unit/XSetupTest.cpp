#include "platform/x11/XSetup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

bool littleEndian() {
    const std::uint16_t one = 1;
    return *reinterpret_cast<const std::uint8_t*>(&one) == 1;
}

// A 16-bit number as this machine writes it, which is the order the setup request declares.
std::vector<char> card16(unsigned value) {
    const auto low = static_cast<char>(value & 0xff);
    const auto high = static_cast<char>(value >> 8);
    return littleEndian() ? std::vector<char>{low, high} : std::vector<char>{high, low};
}

std::vector<char> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<char> join(const std::vector<std::vector<char>>& parts) {
    std::vector<char> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

} // namespace

TEST(SetupRequest, WithoutAuthorizationIsTwelveBytes) {
    const char order = littleEndian() ? 'l' : 'B';
    const std::vector<char> expected =
        join({{order, 0}, card16(11), card16(0), card16(0), card16(0), {0, 0}});
    EXPECT_EQ(setupRequest("", ""), expected);
}

TEST(SetupRequest, PadsTheNameAndTheCookieToFourBytes) {
    const std::string cookie("\x01\x00\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\xff",
                             16);
    const char order = littleEndian() ? 'l' : 'B';
    const std::vector<char> expected = join({{order, 0},
                                             card16(11),
                                             card16(0),
                                             card16(18),
                                             card16(16),
                                             {0, 0},
                                             bytes("MIT-MAGIC-COOKIE-1"),
                                             {0, 0},
                                             bytes(cookie)});
    EXPECT_EQ(setupRequest("MIT-MAGIC-COOKIE-1", cookie), expected);
    // Lengths that are already whole words get no padding; others up to three bytes.
    EXPECT_EQ(setupRequest("abcd", "").size(), 12u + 4u);
    EXPECT_EQ(setupRequest("a", "bc").size(), 12u + 4u + 4u);
}

TEST(SetupReply, ReadsARefusalAnAcceptanceAndAnAuthenticationRequest) {
    // Refused: the reason's length is in byte 1, its words padded after the header.
    const std::vector<char> refusedHeader = join({{0, 7}, card16(11), card16(0), card16(2)});
    ASSERT_EQ(setupReplyBodySize(refusedHeader), 8u);
    SetupReply reply = readSetupReply(refusedHeader, bytes("Go away\n"));
    EXPECT_EQ(reply.answer, SetupReply::Answer::Refused);
    EXPECT_EQ(reply.reason, "Go away");

    // Authenticate: the words fill the body, padded with zero bytes.
    reply = readSetupReply(join({{2, 0, 0, 0, 0, 0}, card16(2)}),
                           bytes(std::string("No\0\0\0\0\0\0", 8)));
    EXPECT_EQ(reply.answer, SetupReply::Answer::MoreAuthentication);
    EXPECT_EQ(reply.reason, "No");

    // Accepted: the count of screens is byte 20 of the body.
    std::vector<char> body(40, 0);
    body[20] = 3;
    reply = readSetupReply(join({{1, 0}, card16(11), card16(0), card16(10)}), body);
    EXPECT_EQ(reply.answer, SetupReply::Answer::Accepted);
    EXPECT_EQ(reply.screens, 3u);

    // Anything else, or too short to read, is not understood.
    EXPECT_EQ(readSetupReply({5, 0, 0, 0, 0, 0, 0, 0}, {}).answer,
              SetupReply::Answer::NotUnderstood);
    EXPECT_EQ(readSetupReply({1, 0, 0}, {}).answer, SetupReply::Answer::NotUnderstood);
    EXPECT_EQ(readSetupReply(join({{1, 0}, card16(11), card16(0), card16(1)}), {0, 0, 0, 0}).answer,
              SetupReply::Answer::NotUnderstood);
}

TEST(PrintableReason, ReplacesControlBytesAndCutsTheLength) {
    struct Case {
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"Authorization required\n", "Authorization required"},
        {std::string("  two\r\nlines\0\0", 14), "two lines"},
        // An escape sequence that would clear the terminal or set its title.
        {"\x1b[2J\x1b]0;owned\x07 hi", "?[2J?]0;owned? hi"},
        {"caf\xc3\xa9 \x9b"
         "31m",
         "caf?? ?31m"},
        {"\x7f", "?"},
        {"", ""},
        {"\n\n", ""},
        {std::string(300, 'x'), std::string(30, 'x') + "..."},
        {std::string(30, 'y'), std::string(30, 'y')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printableReason(c.text, 30), c.line) << c.text;
    }
}
