/*
 * Checks an object that, while it lives, keeps what is written to a stream as separate lines and
 * still passes the bytes on to the stream's own buffer. That buffer is put back when the collector
 * is destroyed, so the tests keep it in an inner block and the first one writes to the stream
 * again afterwards.
 */
#include "app/LineCollector.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

TEST(LineCollector, KeepsLinesAsWrittenAndPassesEverythingOn) {
    struct Case {
        std::vector<std::string> writes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{}, {}},
        {{"one\n"}, {"one"}},
        {{"kestavo: dat.raw holds ", "12", " bytes\n", "second\n"},
         {"kestavo: dat.raw holds 12 bytes", "second"}},
        {{"a\nb\n\nc"}, {"a", "b", "", "c"}},
        {{"x", "", "y\n"}, {"xy"}},
        {{"\xc3\xa9t\xc3\xa9\n"}, {"\xc3\xa9t\xc3\xa9"}},
    };
    for (const Case& c : cases) {
        std::ostringstream behind;
        std::ostream stream(behind.rdbuf());
        std::string all;
        {
            const LineCollector said(stream);
            for (const std::string& text : c.writes) {
                // A flush must not end a line: "x", an empty write and "y\n" still make the one
                // line "xy".
                stream << text << std::flush;
                all += text;
            }
            // Text after the last newline counts as a line, as "c" does, but a closing newline
            // adds no empty one.
            EXPECT_EQ(said.lines(), c.lines) << all;
            EXPECT_EQ(behind.str(), all);
        }
        stream << "after";
        EXPECT_EQ(behind.str(), all + "after") << "the stream's own buffer is back";
        EXPECT_EQ(stream.rdbuf(), behind.rdbuf());
    }
}

TEST(LineCollector, KeepsEveryLineWhenTheStreamGoesNowhere) {
    // A Windows program without a console writes to no buffer at all.
    std::ostream stream(nullptr);
    {
        const LineCollector said(stream);
        stream << "first " << 1 << '\n';
        stream << "second\n";
        // A stream made without a buffer starts with badbit set and drops its writes, so the
        // collector has to leave it in a good state for any text to arrive.
        EXPECT_TRUE(stream.good());
        EXPECT_EQ(said.lines(), (std::vector<std::string>{"first 1", "second"}));
    }
}
