// Line input: limits, backspace, and the echo on both screens and the
// capture file.
#include "kit/dialogue/line_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kit/output_fixture.h"

using LineInputTest = DisplayTest;

// Covers the limit and the editing keys. A key past the limit is dropped without an echo: at 12,
// the "m" is refused, the backspace then takes the "l" away and "n" fills its place. A limit of
// zero or below gives an empty line but still echoes the line end. Backspace on an empty line
// sends nothing, and 300 is cut to the 255 characters a Str255 holds.
TEST_F(LineInputTest, TypedLines) {
    struct Case {
        std::string typed;
        int16_t max;
        std::string line;
        std::string echo;
    };
    // One backspace is echoed as three characters: step back, blank the character, step back
    // again.
    const std::string rub = "\b \b";
    const std::vector<Case> cases = {
        {"abc\r", 0, "", "\r\n"},
        {"abc\r", -3, "", "\r\n"},
        {"abcdefghijklm\r", 12, "abcdefghijkl", "abcdefghijkl\r\n"},
        {"abcdefghijklm\bn\r", 12, "abcdefghijkn", "abcdefghijkl" + rub + "n\r\n"},
        {"\b\bab\r", 12, "ab", "ab\r\n"},
        {"\r", 12, "", "\r\n"},
        {"a\tb\x7f\r", 12, "a\tb\x7f", "a\tb\x7f\r\n"},
        {std::string(40, 'w') + "\r", 40, std::string(40, 'w'), std::string(40, 'w') + "\r\n"},
        {std::string(260, 'z') + "\r", 300, std::string(255, 'z'), std::string(255, 'z') + "\r\n"},
    };
    for (const Case& c : cases) {
        CallerTypes(c.typed);
        EXPECT_EQ(ReadLine(c.max).str(), c.line) << c.typed;
        EXPECT_EQ(Sent(), c.echo) << c.typed;
        // WaitKey starts each page afresh; the line end counts one.
        EXPECT_EQ(DoorState().PageLines, 2) << c.typed;
    }
}

// A line taken up again: what it held is echoed first and edited on; a
// typed Enter is no chat's.
TEST_F(LineInputTest, LineTakenUpAgain) {
    CallerTypes("\bd\r");
    EXPECT_EQ(ReadLine(12, "abc").str(), "abd");
    EXPECT_EQ(Sent(), "abc\b \bd\r\n");
    EXPECT_FALSE(LineEndedByChat());
    // Held text longer than the limit is cut to it, so "abcdef" at 4 starts as "abcd"; the line is
    // then full and the "x" is refused unechoed.
    CallerTypes("x\r");
    EXPECT_EQ(ReadLine(4, "abcdef").str(), "abcd");
    EXPECT_EQ(Sent(), "abcd\r\n");
}

TEST_F(LineInputTest, BareLineEchoesNoLineEnd) {
    CallerTypes("ab\bc\r");
    EXPECT_EQ(ReadLineBare(2).str(), "ac");
    EXPECT_EQ(Sent(), "ab\b \bc");
    // With no line end echoed, the page count stays at the 1 a wait for a key leaves, where
    // ReadLine gives 2.
    EXPECT_EQ(DoorState().PageLines, 1);
    CallerTypes("\r");
    EXPECT_EQ(ReadLineBare(2).str(), "");
    EXPECT_EQ(Sent(), "");
}

TEST_F(LineInputTest, EchoOnBothScreensAndCapture) {
    StartCapture();
    // These keys come from the local keyboard, yet the echo must still reach the caller.
    crt::PushKeys("name\b\bxy\r");
    EXPECT_EQ(ReadLine(12).str(), "naxy");
    EXPECT_EQ(ScreenRow(1), "naxy");
    EXPECT_EQ(crt::WhereY(), 2);
    EXPECT_EQ(Sent(), "name\b \b\b \bxy\r\n");
    EXPECT_EQ(Captured(), "name\b \b\b \bxy\r\n");
}

TEST_F(LineInputTest, LocalModeEchoesLocallyOnly) {
    StartCapture();
    // Local mode silences only the caller's side; the capture file still gets the line and its
    // end.
    DoorInfo.LocalMode = 1;
    crt::PushKeys("ok\r");
    EXPECT_EQ(ReadLine(12).str(), "ok");
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(ScreenRow(1), "ok");
    EXPECT_EQ(Captured(), "ok\r\n");
}
