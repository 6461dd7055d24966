// The kit's text and clock helpers, case by case.
#include <gtest/gtest.h>

#include <string>

#include "kit/records/helpers.h"
#include "pc/timer/timer.h"
#include "tests/support/kit_test.h"

namespace {

// Input and expected result for helpers that take nothing but a text.
struct TextCase {
    std::string in;
    std::string out;
};

TEST(Helpers, NoTrailingSlash) {
    // One backslash at most is removed, so a doubled one leaves one behind. A forward slash does
    // not count, and a lone backslash becomes the empty text.
    const TextCase cases[] = {
        {"C:\\BBS\\", "C:\\BBS"},     {"C:\\BBS", "C:\\BBS"}, {"\\", ""}, {"", ""},
        {"C:\\BBS\\\\", "C:\\BBS\\"}, {"A/", "A/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoTrailingSlash(c.in).str(), c.out) << c.in;
}

TEST(Helpers, PlainText) {
    // A code is four characters: @, X in either case, and two more. An @ followed by anything else
    // stays. The limit of 79 applies to what is left after the codes are dropped: four code
    // characters and 90 letters still give 79 letters.
    const TextCase cases[] = {
        {"@X0FHello", "Hello"},
        {"@x1eA@X07B", "AB"},
        {"@X0F@X1E@x07Done", "Done"},  // codes back to back
        {"mail@example", "mail@example"},
        {"50@", "50@"},
        {"end@X0", "end"},  // a cut code is skipped, not read past the end
        {"end@x", "end"},
        {"@X", ""},
        {std::string(100, 'a'), std::string(79, 'a')},
        {"@X0F" + std::string(90, 'b'), std::string(79, 'b')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlainText(c.in).str(), c.out) << c.in;
}

TEST(Helpers, UpperText) {
    // The brace comes right after z in ASCII, so it catches a range that reaches one character too
    // far.
    EXPECT_EQ(UpperText("abc XYZ 123 z{").str(), "ABC XYZ 123 Z{");
    EXPECT_EQ(UpperText("\x84\x81").str(), "\x84\x81");  // CP437 letters stay
    EXPECT_EQ(UpperText("quick").str(), "QUICK");
}

TEST(Helpers, FitText) {
    struct Case {
        std::string in;
        int width;
        bool pad;
        std::string out;
    };
    // Width always cuts, but fills with spaces on the right only when pad is set. A width of 300
    // ends at 255 characters, x and 254 spaces, the most a string with a length byte can hold.
    const Case cases[] = {
        {"Filtrace", 4, false, "Filt"},
        {"Filtrace", 4, true, "Filt"},
        {"ab", 5, false, "ab"},
        {"ab", 5, true, "ab   "},
        {"ab", 0, true, ""},
        {"abc", 3, true, "abc"},
        {"", 2, true, "  "},
        {"x", 300, true, "x" + std::string(254, ' ')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitText(c.in, c.width, c.pad).str(), c.out) << c.in << " " << c.width;
}

TEST(Helpers, NthWord) {
    struct Case {
        std::string in;
        int n;
        std::string out;
    };
    // Words count from 1 and a run of spaces separates only once. Numbers below 1 or past the last
    // word give an empty text.
    const Case cases[] = {
        {"12:00 LOGOFF now", 1, "12:00"},
        {"12:00 LOGOFF now", 2, "LOGOFF"},
        {"12:00 LOGOFF now", 3, "now"},
        {"12:00 LOGOFF now", 4, ""},
        {"   lead  two", 1, "lead"},
        {"   lead  two", 2, "two"},
        {"", 1, ""},
        {"   ", 1, ""},
        {"word", 0, ""},
        {"a b", -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NthWord(c.in, c.n).str(), c.out) << c.in << " " << c.n;
}

TEST(Helpers, TextToNum) {
    struct Case {
        std::string in;
        int16_t out;
    };
    // The whole text must be a number that fits 16 bits, or the result is 0; a caller cannot tell
    // that from a real "0". Leading spaces are accepted, trailing ones are not. Hex takes all 16
    // bits, so $FFFF wraps to -1, while decimal 32768 is out of range.
    const Case cases[] = {
        {"7", 7},           {"225", 225},    {"01", 1},       {"  42", 42},  {"-5", -5},
        {"+9", 9},          {"$3F8", 0x3F8}, {"$2f8", 0x2F8}, {"$FFFF", -1}, {"32767", 32767},
        {"-32768", -32768}, {"32768", 0},    {"abc", 0},      {"", 0},       {"12a", 0},
        {"1 ", 0},          {"$", 0},        {"-", 0},        {"$10000", 0}, {"99999999999", 0},
        {"0", 0},           {"226", 226},    {"257", 257},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToNum(c.in), c.out) << "'" << c.in << "'";
}

TEST(Helpers, NumAndLongText) {
    // The width is a minimum filled from the left and never cuts: 12345 in width 2 keeps all five
    // digits.
    EXPECT_EQ(NumText(5, 3).str(), "  5");
    EXPECT_EQ(NumText(-12, 0).str(), "-12");
    EXPECT_EQ(NumText(12345, 2).str(), "12345");
    EXPECT_EQ(NumText(-32768, 7).str(), " -32768");
    EXPECT_EQ(LongText(2147483647, 0).str(), "2147483647");
    EXPECT_EQ(LongText(-1, 4).str(), "  -1");
    EXPECT_EQ(LongText(19200, 6).str(), " 19200");
}

TEST(Helpers, TwoDigits) {
    // A zero is added only when the text is one character long; -1 already has two.
    const std::pair<int32_t, std::string> cases[] = {
        {7, "07"}, {0, "00"}, {12, "12"}, {123, "123"}, {-1, "-1"}, {96, "96"},
    };
    for (const auto& [n, out] : cases)
        EXPECT_EQ(TwoDigits(n).str(), out) << n;
}

TEST(Helpers, RealText) {
    struct Case {
        double x;
        int width;
        std::string out;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. A value that rounds to zero
    // from below shows no minus sign, and large values appear without an exponent.
    const Case cases[] = {
        {2.4, 0, "2"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {-0.4, 0, "0"},
        {1048576.0, 10, "   1048576"},
        {0, 3, "  0"},
        {1e15, 0, "1000000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RealText(c.x, c.width).str(), c.out) << c.x;
}

class ClockHelpers : public KitTest {};

TEST_F(ClockHelpers, ClockAndDateTexts) {
    struct Case {
        int year, month, day, hour, minute, second;
        std::string clock, shortClock, date;
    };
    const Case cases[] = {
        {1996, 3, 7, 9, 5, 0, "09:05:00", "09:05", "03-07-96"},
        {1999, 12, 31, 23, 59, 59, "23:59:59", "23:59", "12-31-99"},
        {2000, 1, 2, 0, 0, 7, "00:00:07", "00:00", "01-02-00"},
        {2024, 11, 30, 14, 30, 15, "14:30:15", "14:30", "11-30-24"},
    };
    for (const auto& c : cases) {
        // The helpers take no arguments, so the clock has to be set before each group of checks.
        timer::UseFakeClock(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(ClockText().str(), c.clock);
        EXPECT_EQ(ShortClockText().str(), c.shortClock);
        EXPECT_EQ(DateText().str(), c.date);
    }
}

TEST(Helpers, SecondsUntil) {
    struct Case {
        std::string from, to;
        int32_t out;
    };
    // Only hours and minutes count, and the way always leads forward: 12:01 to 12:00 is 1439
    // minutes, or 86340 seconds, across midnight. The largest 32-bit value stands for a text of
    // the wrong length or one that is no time of day, on either side.
    const Case cases[] = {
        {"23:59:10", "00:00:59", 60},
        {"12:00:00", "12:00:59", 0},
        {"12:01:00", "12:00:59", 86340},
        {"12:00:30", "12:05:10", 300},  // seconds never count
        {"00:00:00", "23:59:00", 86340},
        {"12.00:00", "12:00:59", 86400},  // the same minute written otherwise: a day away
        {"12:30:00", "12:29:00", 86340},
        {"10:59:59", "11:00:00", 60},
        {"1:00:00", "12:00:00", 2147483647},  // 7 characters
        {"12:00:00", "12:00:000", 2147483647},
        {"", "12:00:00", 2147483647},
        // Not a time of day: a walk towards it would never end.
        {"12:00:00", "24:00:00", 2147483647},
        {"12:00:00", "12:60:00", 2147483647},
        {"12:00:00", "ab:cd:00", 2147483647},
        {"25:00:00", "12:00:00", 2147483647},
        {"12:99:00", "12:00:00", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecondsUntil(c.from, c.to), c.out) << c.from << " -> " << c.to;
}

}  // namespace
