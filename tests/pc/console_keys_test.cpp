// The sysop terminal's keys as BIOS key bytes: what the terminal library
// reports (a character or a function-key code) in, 0 and the PC's scan
// code (or a character) out.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/host/console/terminal_keys.h"

namespace {

using host::TermKey;

// The first field tells a function-key code from a character: true here, false in Chars. The
// number alone would not do, since ncurses key codes such as KEY_UP share their values with
// Unicode characters.
TermKey F(int code) {
    return {true, code};
}
std::vector<TermKey> Chars(std::string_view s) {
    std::vector<TermKey> keys;
    for (unsigned char c : s)
        keys.push_back({false, c});
    return keys;
}
// Builds the two bytes of an extended key, such as 0 and 59 for F1. The braces make a string of
// two chars; built from a C string it would end at the leading 0.
std::string Ext(int scan) {
    return std::string{'\0', char(scan)};
}

struct Case {
    const char* name;
    std::vector<TermKey> keys;
    std::string bios;
};

TEST(ConsoleKeys, TerminalKeysBecomeBiosCodes) {
    // Shifted function keys arrive as higher numbers: 12 more for Shift, 24 for Ctrl, 48 for Alt,
    // so KEY_F(22) is Shift-F10 and gives 84 + 9 = 93. Some literals are split after \x1b because
    // a hex escape takes every hex digit that follows; unsplit, the a of Alt-A would become part
    // of the number.
    const Case cases[] = {
        {"F1", {F(KEY_F(1))}, Ext(59)},
        {"F10", {F(KEY_F(10))}, Ext(68)},
        {"F11, F12", {F(KEY_F(11)), F(KEY_F(12))}, Ext(133) + Ext(134)},
        {"Shift-F1", {F(KEY_F(13))}, Ext(84)},
        {"Shift-F10", {F(KEY_F(22))}, Ext(93)},
        {"Ctrl-F1", {F(KEY_F(25))}, Ext(94)},
        {"Ctrl-F10", {F(KEY_F(34))}, Ext(103)},
        {"Alt-F1 as the terminal's code", {F(KEY_F(49))}, Ext(104)},
        {"PgUp, PgDn", {F(KEY_PPAGE), F(KEY_NPAGE)}, Ext(73) + Ext(81)},
        {"arrows",
         {F(KEY_UP), F(KEY_DOWN), F(KEY_LEFT), F(KEY_RIGHT)},
         Ext(72) + Ext(80) + Ext(75) + Ext(77)},
        {"Home, End, Ins, Del",
         {F(KEY_HOME), F(KEY_END), F(KEY_IC), F(KEY_DC)},
         Ext(71) + Ext(79) + Ext(82) + Ext(83)},
        {"keypad corners", {F(KEY_A1), F(KEY_C3)}, Ext(71) + Ext(81)},
        {"Esc alone", Chars("\x1b"), "\x1b"},
        {"Enter as CR, LF or the key code", {{false, '\r'}, {false, '\n'}, F(KEY_ENTER)}, "\r\r\r"},
        {"Backspace as DEL, BS or the key code",
         {{false, 127}, {false, 8}, F(KEY_BACKSPACE)},
         "\b\b\b"},
        {"Tab and Shift-Tab", {{false, '\t'}, F(KEY_BTAB)}, "\t" + Ext(15)},
        {"letters and Ctrl letters", Chars("aZ\x01"), "aZ\x01"},
        {"Alt-Q, Alt-A, Alt-H, Alt-X",
         Chars("\x1bq\x1b"
               "a\x1bh\x1bx"),
         Ext(16) + Ext(30) + Ext(35) + Ext(45)},
        {"Alt-V, Alt-I, Alt-M, Alt-C",
         Chars("\x1bv\x1bi\x1bm\x1b"
               "c"),
         Ext(47) + Ext(23) + Ext(50) + Ext(46)},
        {"Alt-F, Alt-G, Alt-S, with Shift",
         Chars("\x1b"
               "f\x1bG\x1bS"),
         Ext(33) + Ext(34) + Ext(31)},
        {"Alt-1, Alt-9, Alt-0",
         Chars("\x1b"
               "1\x1b"
               "9\x1b"
               "0"),
         Ext(120) + Ext(128) + Ext(129)},
        {"Alt with F1", {{false, 27}, F(KEY_F(1))}, Ext(104)},
        {"Esc then a key without an Alt form", Chars("\x1b."), "\x1b."},
        {"Esc twice", Chars("\x1b\x1b"), "\x1b\x1b"},
        {"Alt-O alone is not a sequence", Chars("\x1bO"), Ext(24)},
        {"a CP437 letter", {{false, 0xE9}, {false, 0x2591}}, "\x82\xB0"},
        {"a character without a CP437 glyph", {{false, 0x4E2D}}, "?"},
        {"a key code without a PC key", {F(KEY_MOUSE)}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::DecodeTerminalKeys(c.keys), c.bios) << c.name;
}

// Sequences that the terminal's description lacks come through as characters.
TEST(ConsoleKeys, RawSequencesAreDecodedOrDropped) {
    // The number after the semicolon is the modifier: 2 for Shift, 3 for Alt, 5 for Ctrl. So 17;2
    // is F6 with Shift, 84 + 5 = 89. In the row of unknown sequences the x and z that remain show
    // that a drop ends with the sequence's final byte and takes no key after it.
    const Case cases[] = {
        {"SS3 F1 to F4", Chars("\x1bOP\x1bOS"), Ext(59) + Ext(62)},
        {"CSI F5 and F12", Chars("\x1b[15~\x1b[24~"), Ext(63) + Ext(134)},
        {"Shift-F1, Shift-F6", Chars("\x1b[1;2P\x1b[17;2~"), Ext(84) + Ext(89)},
        {"Ctrl-F2, Ctrl-F10", Chars("\x1b[1;5Q\x1b[21;5~"), Ext(95) + Ext(103)},
        {"Alt-F3", Chars("\x1b[1;3R"), Ext(106)},
        {"arrows, Home, End", Chars("\x1b[A\x1bOB\x1b[H\x1b[F"),
         Ext(72) + Ext(80) + Ext(71) + Ext(79)},
        {"Ctrl-Left, Ctrl-Right", Chars("\x1b[1;5D\x1b[1;5C"), Ext(115) + Ext(116)},
        {"Ins, Del, PgUp, PgDn, Home, End", Chars("\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~"),
         Ext(82) + Ext(83) + Ext(73) + Ext(81) + Ext(71) + Ext(79)},
        {"Linux console F1, F5", Chars("\x1b[[A\x1b[[E"), Ext(59) + Ext(63)},
        {"unknown sequences drop whole", Chars("\x1b[99~x\x1b[<0;3;4Mz\x1b[?1;2c"), "xz"},
        {"a sequence cut short drops", Chars("\x1b[1;"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::DecodeTerminalKeys(c.keys), c.bios) << c.name;
}

// Keys taken in parts decode as the whole when no part ends inside a key's
// sequence: cut at every place where the check allows it.
TEST(ConsoleKeys, PartsCutOutsideSequencesDecodeAsTheWhole) {
    // The third stream mixes characters with key codes: Esc before F1 makes Alt-F1, and a key code
    // breaks into an unfinished Esc [.
    const std::vector<std::vector<TermKey>> streams = {
        Chars("abc\x1bq\x1bOP\x1b[15~x\x1b[1;5Dy\x1b\x1b[[Az\x1bO"),
        Chars("\x1b[99~x\x1b[<0;3;4Mz\x1b[1;\x1b.\x1bO\x1b[A"),
        {{false, 27},
         F(KEY_F(1)),
         {false, 'a'},
         {false, 27},
         {false, '['},
         F(KEY_UP),
         {false, 'b'}},
    };
    for (const auto& keys : streams) {
        std::string whole = host::DecodeTerminalKeys(keys);
        int cuts = 0;
        for (size_t at = 1; at < keys.size(); ++at) {
            std::vector<TermKey> head(keys.begin(), keys.begin() + long(at));
            std::vector<TermKey> tail(keys.begin() + long(at), keys.end());
            // A cut here would split a key, so the two halves need not add up to the whole.
            if (host::EndsInsideSequence(head)) continue;
            ++cuts;
            EXPECT_EQ(host::DecodeTerminalKeys(head) + host::DecodeTerminalKeys(tail), whole)
                << "cut after " << at << " keys";
        }
        // At least three cuts must have been compared; without this, a check that answered true
        // for everything would skip them all and pass.
        EXPECT_GT(cuts, 2);
    }
    EXPECT_TRUE(host::EndsInsideSequence(Chars("a\x1b")));
    // Esc O decodes as Alt-O when nothing follows, yet it counts as unfinished, since a P next
    // would make it F1.
    EXPECT_TRUE(host::EndsInsideSequence(Chars("\x1bO")));
    EXPECT_TRUE(host::EndsInsideSequence(Chars("\x1b[[")));
    EXPECT_TRUE(host::EndsInsideSequence(Chars("\x1b[1;5")));
    EXPECT_FALSE(host::EndsInsideSequence(Chars("\x1b[1;5D")));
    EXPECT_FALSE(host::EndsInsideSequence(Chars("\x1bq")));
    EXPECT_FALSE(host::EndsInsideSequence(Chars("plain")));
}

}  // namespace
