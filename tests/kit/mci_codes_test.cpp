// The MCI scan: colour codes, "@CLS@", width suffixes, unknown codes and the
// three parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/output/mci.h"
#include "tests/kit/output_fixture.h"

namespace {

struct Expanded {
    std::string p1, p2, p3;
    std::string all() const { return p1 + p2 + p3; }
};

Expanded Expand(const std::string& text, MciPass pass = LivePass) {
    Str255 a, b, c;
    ExpandMci(text, a, b, c, pass);
    return {a.str(), b.str(), c.str()};
}

// A few names of the tests' own, standing where the name table will.
bool TestNames(const Str255& text, size_t pos, MciPass, MciNameResult& result) {
    struct Name {
        const char* name;
        std::string value;
        int recorded;
    };
    static const std::vector<Name> names = {
        {"NODE", "7", 1},     {"USERNAME", "JOHN DOE", 8},          {"TIME", "12:00:00", 8},
        {"ENTER", "\r\n", 5}, {"LONG", std::string(200, 'x'), 200},
    };
    std::string_view rest = text.view().substr(pos);
    for (const Name& n : names) {
        std::string_view name = n.name;
        if (rest.size() < name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i)
            same = same && (rest[i] & ~0x20) == name[i];
        if (!same) continue;
        result.value = n.value;
        result.used = name.size();
        result.recordedLength = n.recorded;
        return true;
    }
    return false;
}

Expanded ExpandNamed(const std::string& text) {
    Str255 a, b, c;
    ExpandMciWith(TestNames, text, a, b, c, LivePass);
    return {a.str(), b.str(), c.str()};
}

}  // namespace

using MciTest = DisplayTest;

// The colour table, written out once more: digit, background entry,
// foreground entry.
TEST_F(MciTest, ColourSequenceForEveryDigit) {
    struct Entry {
        char digit;
        const char* back;
        const char* fore;
    };
    const std::vector<Entry> table = {
        {'0', ";40", "[0;30"},   {'1', ";44", "[0;34"},   {'2', ";42", "[0;32"},
        {'3', ";46", "[0;36"},   {'4', ";41", "[0;31"},   {'5', ";45", "[0;35"},
        {'6', ";43", "[0;33"},   {'7', ";47", "[0;37"},   {'8', ";40;5", "[1;30"},
        {'9', ";44;5", "[1;34"}, {'A', ";42;5", "[1;32"}, {'B', ";46;5", "[1;36"},
        {'C', ";41;5", "[1;31"}, {'D', ";45;5", "[1;35"}, {'E', ";43;5", "[1;33"},
        {'F', ";47;5", "[1;37"}, {'G', ";47", "[1;30"},   {'@', ";47", "[1;30"},
    };
    for (const Entry& b : table) {
        for (const Entry& f : table) {
            std::string code = std::string("@X") + b.digit + f.digit;
            EXPECT_EQ(Expand(code).all(), Ansi(std::string(f.fore) + b.back + "m")) << code;
        }
    }
    // Small letters: the background digit is read without regard to case,
    // the foreground digit only in capitals.
    EXPECT_EQ(Expand("@xa1").all(), Ansi("[0;34;42;5m"));
    EXPECT_EQ(Expand("@x1f").all(), Ansi("[1;30;44m"));
    EXPECT_EQ(Expand("@X1FHi").all(), Ansi("[1;37;44m") + "Hi");
    EXPECT_EQ(Expand("@X8E").all(), Ansi("[1;33;40;5m"));
}

// Every pair of characters after "@X", digits or not, against the sequence
// written out from the two entries.
TEST_F(MciTest, ColourSequenceForEveryPairOfCharacters) {
    static const char* back[16] = {";40",   ";44",   ";42",   ";46",   ";41",   ";45",
                                   ";43",   ";47",   ";40;5", ";44;5", ";42;5", ";46;5",
                                   ";41;5", ";45;5", ";43;5", ";47;5"};
    static const char* fore[16] = {"[0;30", "[0;34", "[0;32", "[0;36", "[0;31", "[0;35",
                                   "[0;33", "[0;37", "[1;30", "[1;34", "[1;32", "[1;36",
                                   "[1;31", "[1;35", "[1;33", "[1;37"};
    auto digit = [](int c, bool small) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (small && c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (int b = 0; b < 256; ++b) {
        for (int f = 0; f < 256; ++f) {
            int bd = digit(b, true), fd = digit(f, false);
            std::string expected =
                Ansi(std::string(fore[fd < 0 ? 8 : fd]) + back[bd < 0 ? 7 : bd] + "m");
            char out[ColourSequenceRoom];
            size_t n = ColourSequence(char(b), char(f), out);
            ASSERT_EQ(std::string(out, n), expected) << b << " " << f;
        }
    }
}

TEST_F(MciTest, ColourCodesVanishForAnAsciiCaller) {
    DoorInfo.Emulation = "ASC";
    EXPECT_EQ(Expand("@X1FHi@x07!").all(), "Hi!");
    DoorInfo.Emulation = "ans";
    EXPECT_EQ(Expand("@X07").all(), Ansi("[0;37;40m"));
}

TEST_F(MciTest, ClearScreenByEmulation) {
    DoorState().PageLines = 9;
    EXPECT_EQ(Expand("a@cls@b").all(), "a" + Ansi("[2J") + "b");
    EXPECT_EQ(DoorState().PageLines, 1);
    DoorInfo.Emulation = "ASC";
    EXPECT_EQ(Expand("@CLS@").all(), "\f");
    EXPECT_EQ(Expand("@CLS").all(), "@CLS");
}

// 63 codes of 10 characters each: no sequence is split between parts.
TEST_F(MciTest, SixtyThreeCodesFillThreeParts) {
    std::string text;
    for (int i = 0; i < 63; ++i)
        text += "@X0F";
    Expanded e = Expand(text);
    EXPECT_EQ(e.p1.size(), 250u);
    EXPECT_EQ(e.p2.size(), 250u);
    EXPECT_EQ(e.p3.size(), 130u);
    std::string one = Ansi("[1;37;40m");
    EXPECT_EQ(e.p1.substr(0, 10), one);
    EXPECT_EQ(e.p2.substr(0, 10), one);
    EXPECT_EQ(e.p3.substr(120), one);
}

TEST_F(MciTest, PartBoundaries) {
    Expanded plain = Expand(std::string(255, 'a'));
    EXPECT_EQ(plain.p1.size(), 254u);
    EXPECT_EQ(plain.p2, "a");
    // A colour sequence stays in a part only up to 253 characters.
    EXPECT_EQ(Expand(std::string(243, 'a') + "@X07").p1.size(), 253u);
    Expanded moved = Expand(std::string(244, 'a') + "@X07");
    EXPECT_EQ(moved.p1.size(), 244u);
    EXPECT_EQ(moved.p2, Ansi("[0;37;40m"));
    // Values move whole; the last part takes what fits of the last one.
    Expanded values = ExpandNamed("@LONG@@LONG@@LONG@@LONG");
    EXPECT_EQ(values.p1, std::string(200, 'x'));
    EXPECT_EQ(values.p2, std::string(200, 'x'));
    EXPECT_EQ(values.p3, std::string(255, 'x'));
}

// Without names, only a width suffix after an unmatched "@" grows a text past
// what the parts hold: the excess is dropped and nothing else.
TEST_F(MciTest, ExpansionPastThreePartsLosesOnlyTheExcess) {
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += "@:A200@";
    Expanded e = Expand(text);
    EXPECT_EQ(e.p1, "@" + std::string(199, ' ') + "@");
    EXPECT_EQ(e.p2, std::string(200, ' ') + "@");
    EXPECT_EQ(e.p3, std::string(200, ' ') + "@" + std::string(54, ' '));
}

TEST_F(MciTest, UnknownCodesAreCopied) {
    for (const char* text : {"Hi @FOO@", "mail@home", "Time: 5", "a:B3@", "@@", "50% @ 3:A", "@"}) {
        EXPECT_EQ(Expand(text).all(), text);
    }
}

TEST_F(MciTest, CutOffColourCodeReadsNothingBeyondTheText) {
    EXPECT_EQ(Expand("Hi@X1").all(), "Hi");
    EXPECT_EQ(Expand("Hi@x").all(), "Hi");
    Str255 cut = "Hi@X";
    cut.chars[4] = '1';  // storage past the length must not be read
    cut.chars[5] = 'F';
    Str255 a, b, c;
    ExpandMci(cut, a, b, c, LivePass);
    EXPECT_EQ(a.str(), "Hi");
}

// A sink may be the text itself, and a name's lookup may change the text it
// was given: the expansion reads the text as it stood when it began.
namespace {

Str255 changing;
bool ChangingNames(const Str255& text, size_t pos, MciPass pass, MciNameResult& result) {
    changing = "@X1Fchanged";
    return TestNames(text, pos, pass, result);
}

}  // namespace

TEST_F(MciTest, TheTextIsReadAsItStoodAtTheStart) {
    Str255 a = "ab@X07cd@X0F" + std::string(240, 'e'), b, c;
    ExpandMci(a, a, b, c, LivePass);
    EXPECT_EQ(a.str() + b.str(),
              "ab" + Ansi("[0;37;40m") + "cd" + Ansi("[1;37;40m") + std::string(240, 'e'));
    for (Str255* sink : {&a, &b, &c}) {
        Str255 other1, other2;
        *sink = "x@NODE@y@X07z";
        Str255& text = *sink;
        if (sink == &a) ExpandMciWith(TestNames, text, a, other1, other2, LivePass);
        if (sink == &b) ExpandMciWith(TestNames, text, other1, b, other2, LivePass);
        if (sink == &c) ExpandMciWith(TestNames, text, other1, other2, c, LivePass);
        EXPECT_EQ((sink == &a ? a : other1).str(), "x7y" + Ansi("[0;37;40m") + "z");
    }
    changing = "x@NODE@y@USERNAME@z" + std::string(200, 'w');
    ExpandMciWith(ChangingNames, changing, a, b, c, LivePass);
    EXPECT_EQ(a.str(), "x7yJOHN DOEz" + std::string(200, 'w'));
    EXPECT_EQ(changing.str(), "@X1Fchanged");
}

TEST_F(MciTest, WidthSuffixes) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"@NODE:B3@", "  7"},
        {"@NODE@:B3@", "  7"},
        {"@NODE:A3@", "7  "},
        {"@NODE@:A3@", "7  "},
        {"@NODE:a3@|", "7  |"},
        {"@NODE:A2@|", "7 |"},  // one blank short
        {"@USERNAME:A4@", "JOHN"},
        {"@USERNAME@:B4@", "JOHN"},
        {"@TIME:B10@", "  12:00:00"},
        {"@ENTER:B7@", "  \r\n"},
        {"@NODE:A$A@|", "7         |"},
        {"@NODE:A0@|", "|"},
        {"@NODE:A3@:A3@", "7  :A3@"},                 // the first suffix ends the name
        {"@NODE x:A3@", "7 x:A3@"},                   // a plain character ends it too
        {"@NODE:Axy@", "7:Axy@"},                     // no number
        {"@NODE:A00020@|", "7                   |"},  // five characters: the longest
        {"@NODE:B00003@", "  7"},
        {"@NODE:A123456@", "7:A123456@"},  // no "@" within five characters
        {"@NODE:A3", "7:A3"},              // cut off by the end of the text
        {"@NODE:A", "7:A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandNamed(c.text).all(), c.expected) << c.text;
}

// A colour code between a name and its suffix leaves the suffix to the name.
TEST_F(MciTest, ColourCodeKeepsTheSuffixForTheName) {
    EXPECT_EQ(ExpandNamed("@NODE@@X07:A3@").all(), "7" + Ansi("[0;37;40m") + "  ");
}

TEST_F(MciTest, CtrlAIsNeverPut) {
    EXPECT_EQ(Expand("Hello\x01World", CapturePass).all(), "HelloWorld");
    EXPECT_EQ(ScriptedFossil::sent, "");
}
