// The console's screen: control characters, wrap and scroll inside the
// window, cursor moves, colours and text modes, read back from video memory
// at B800:0 (160 bytes a row).
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"
#include "pc/video/video.h"
#include "tests/support/test_support.h"

namespace {

class CrtTest : public testing::Test {
  protected:
    void SetUp() override {
        dos::Reset();
        crt::Reset();
        timer::UseFakeClock(2024, 1, 1, 12, 0, 0);
    }
    void TearDown() override {
        crt::Reset();
        dos::Reset();
    }
};

uint8_t CharAt(int x, int y) {
    return *bus::Mem(0xB800, uint16_t(((y - 1) * 80 + (x - 1)) * 2));
}
uint8_t AttrAt(int x, int y) {
    return *bus::Mem(0xB800, uint16_t(((y - 1) * 80 + (x - 1)) * 2 + 1));
}

// Row y's characters from column x1 to x2, as they are stored.
std::string Cells(int y, int x1, int x2) {
    std::string s;
    for (int x = x1; x <= x2; ++x)
        s += char(CharAt(x, y));
    return s;
}

struct WriteCase {
    const char* name;
    int x1, y1, x2, y2;  // window
    int startX, startY;  // in the window
    std::string text;
    int endX, endY;                                 // cursor in the window afterwards
    std::vector<std::pair<int, std::string>> rows;  // screen row: cells of the window's columns
};

TEST_F(CrtTest, WriteActsOnControlCharactersWrapsAndScrollsInTheWindow) {
    const WriteCase cases[] = {
        {"plain text", 1, 1, 80, 25, 1, 1, "abc", 4, 1, {{1, "abc"}}},
        {"carriage return goes to the window's left",
         11,
         3,
         20,
         6,
         5,
         2,
         "xy\rZ",
         2,
         2,
         {{4, "Z   xy    "}}},
        {"line feed keeps the column",
         11,
         3,
         20,
         6,
         3,
         1,
         "a\nb",
         5,
         2,
         {{3, "  a       "}, {4, "   b      "}}},
        {"backspace moves left, not past the edge",
         11,
         3,
         20,
         6,
         3,
         1,
         "\b\b\bX",
         2,
         1,
         {{3, "X         "}}},
        {"bell draws nothing", 11, 3, 20, 6, 1, 1, "a\ab", 3, 1, {{3, "ab        "}}},
        {"wrap at the window's right edge",
         11,
         3,
         20,
         6,
         9,
         1,
         "abcd",
         3,
         2,
         {{3, "        ab"}, {4, "cd        "}}},
        {"the last cell of the window scrolls at once",
         11,
         3,
         20,
         4,
         10,
         2,
         "Z",
         1,
         2,
         {{3, "         Z"}, {4, "          "}}},
        {"line feed at the bottom scrolls only the window",
         11,
         3,
         20,
         4,
         1,
         1,
         "top\r\nlow\n",
         4,
         2,
         {{3, "low       "}, {4, "          "}}},
        {"other control codes are glyphs",
         1,
         1,
         80,
         25,
         1,
         1,
         std::string("\x01\x1b\t\x00", 4),
         5,
         1,
         {{1, std::string("\x01\x1b\t\x00", 4)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        crt::Reset();
        crt::Window(c.x1, c.y1, c.x2, c.y2);
        crt::GotoXY(c.startX, c.startY);
        crt::Write(std::string_view(c.text));
        EXPECT_EQ(crt::WhereX(), c.endX);
        EXPECT_EQ(crt::WhereY(), c.endY);
        for (const auto& [row, cells] : c.rows)
            EXPECT_EQ(Cells(row, c.x1, c.x1 + int(cells.size()) - 1), cells) << "row " << row;
        // Outside the window nothing changes.
        if (c.x1 > 1) {
            EXPECT_EQ(Cells(c.y1, 1, c.x1 - 1), std::string(size_t(c.x1 - 1), ' '));
        }

        // One character at a time gives the same screen.
        std::string whole(reinterpret_cast<const char*>(crt::VideoMemory()), 4000);
        crt::Reset();
        crt::Window(c.x1, c.y1, c.x2, c.y2);
        crt::GotoXY(c.startX, c.startY);
        for (char ch : c.text)
            crt::Write(ch);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(crt::VideoMemory()), 4000), whole);
    }
}

TEST_F(CrtTest, ScrolledInRowIsBlankInTheCurrentAttribute) {
    crt::Window(1, 1, 80, 3);
    crt::TextColor(14);
    crt::TextBackground(1);
    crt::WriteLn("one");
    crt::WriteLn("two");
    crt::WriteLn("three");  // scrolls once
    EXPECT_EQ(Cells(1, 1, 3), "two");
    EXPECT_EQ(Cells(2, 1, 5), "three");
    EXPECT_EQ(Cells(3, 1, 80), std::string(80, ' '));
    EXPECT_EQ(AttrAt(1, 3), 0x1E);
    EXPECT_EQ(AttrAt(80, 3), 0x1E);
    EXPECT_EQ(AttrAt(1, 4), 0x07);  // below the window, untouched
    EXPECT_EQ(crt::WhereY(), 3);
}

TEST_F(CrtTest, GotoXYOutsideTheWindowIsIgnored) {
    crt::Window(5, 3, 20, 10);
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(crt::WhereY(), 1);
    crt::GotoXY(16, 8);
    const std::pair<int, int> outside[] = {{0, 1}, {1, 0}, {17, 1}, {1, 9}, {-3, 4}};
    for (auto [x, y] : outside) {
        crt::GotoXY(x, y);
        EXPECT_EQ(crt::WhereX(), 16);
        EXPECT_EQ(crt::WhereY(), 8);
    }
    crt::Write('Q');  // the window's last cell: it scrolls at once
    EXPECT_EQ(CharAt(20, 9), 'Q');
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(crt::WhereY(), 8);
}

TEST_F(CrtTest, WindowThatDoesNotFitIsIgnored) {
    crt::Window(1, 3, 80, 25);
    const int bad[][4] = {
        {0, 1, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {10, 1, 9, 25}, {1, 5, 80, 4}};
    for (const auto& w : bad) {
        crt::Window(w[0], w[1], w[2], w[3]);
        EXPECT_EQ(crt::WindowTop(), 3);
        EXPECT_EQ(crt::WindowBottom(), 25);
    }
}

TEST_F(CrtTest, ColoursMakeTheAttribute) {
    struct Case {
        uint8_t fore, back, attr;
    };
    const Case cases[] = {
        {7, 0, 0x07}, {14, 1, 0x1E}, {15, 7, 0x7F}, {16 + 4, 0, 0x84}, {31, 2, 0xAF}, {3, 9, 0x13},
    };
    for (const auto& c : cases) {
        crt::SetTextAttr(0);
        crt::TextColor(c.fore);
        crt::TextBackground(c.back);
        EXPECT_EQ(crt::TextAttr(), c.attr) << int(c.fore) << "," << int(c.back);
    }
    crt::SetTextAttr(0x84);
    crt::TextBackground(2);
    EXPECT_EQ(crt::TextAttr(), 0xA4);  // the blink bit stays with the foreground
    crt::TextColor(4);
    EXPECT_EQ(crt::TextAttr(), 0x24);
}

TEST_F(CrtTest, ClearsUseTheAttributeAndStayInTheWindow) {
    crt::Write("0123456789");
    crt::Window(3, 1, 8, 2);
    crt::GotoXY(3, 1);
    crt::TextBackground(4);
    crt::ClrEol();
    EXPECT_EQ(Cells(1, 1, 10), "0123    89");
    EXPECT_EQ(AttrAt(5, 1), 0x47);
    EXPECT_EQ(AttrAt(9, 1), 0x07);
    EXPECT_EQ(crt::WhereX(), 3);
    crt::ClrScr();
    EXPECT_EQ(Cells(1, 1, 10), "01      89");
    EXPECT_EQ(AttrAt(3, 2), 0x47);
    EXPECT_EQ(AttrAt(3, 3), 0x07);
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(crt::WhereY(), 1);
}

TEST_F(CrtTest, TextModeClearsAndSetsRowsAndSegment) {
    struct Case {
        int mode;
        bool font8x8;
        int rows;
        uint16_t segment;
    };
    const Case cases[] = {{3, false, 25, 0xB800},
                          {3, true, 50, 0xB800},
                          {2, false, 25, 0xB000},
                          {2, true, 50, 0xB000}};
    for (const auto& c : cases) {
        crt::Window(1, 3, 70, 20);
        video::SetBlinkEnabled(false);
        video::SetCursorShape(0x26, 0x07);
        video::SetVideoEnabled(false);
        video::SetBorder(4);
        crt::Write("junk");
        crt::TextMode(c.mode, c.font8x8);
        EXPECT_EQ(crt::ScreenRows(), c.rows);
        EXPECT_EQ(crt::VideoSegment(), c.segment);
        EXPECT_EQ(crt::VideoMemory(), bus::Mem(c.segment, 0));
        EXPECT_EQ(crt::WindowTop(), 1);
        EXPECT_EQ(crt::WindowBottom(), c.rows);
        EXPECT_EQ(crt::WindowRight(), 80);
        EXPECT_EQ(crt::WhereX(), 1);
        EXPECT_EQ(crt::WhereY(), 1);
        const uint8_t* last = bus::Mem(c.segment, uint16_t(c.rows * 160 - 2));
        EXPECT_EQ(last[0], ' ');
        EXPECT_EQ(last[1], 0x07);
        EXPECT_EQ(crt::RowText(3), "");
        EXPECT_TRUE(video::BlinkEnabled());
        EXPECT_TRUE(video::VideoEnabled());
        EXPECT_EQ(video::Border(), 0);
        EXPECT_EQ(video::CursorStart(), 6);
        EXPECT_EQ(video::CursorEnd(), 7);
    }
    crt::TextMode(3);
    crt::TextMode(7);  // not a mode of this console
    EXPECT_EQ(crt::ScreenRows(), 25);
    EXPECT_EQ(crt::VideoSegment(), 0xB800);
}

TEST_F(CrtTest, OtherRowCounts) {
    for (int rows : {30, 34, 43, 60, 25, 50}) {
        crt::SetScreenRows(rows);
        EXPECT_EQ(crt::ScreenRows(), rows);
        EXPECT_EQ(crt::WindowBottom(), rows);
        crt::GotoXY(1, rows);
        crt::Write("end");
        EXPECT_EQ(crt::RowText(rows), "end");
    }
    crt::SetScreenRows(26);
    EXPECT_EQ(crt::ScreenRows(), 50);
}

TEST_F(CrtTest, WritesAtTheBottomRightOfSixtyRowsStayInVideoMemory) {
    crt::SetScreenRows(60);
    crt::GotoXY(80, 60);
    crt::Write("AB");
    EXPECT_EQ(crt::RowText(59), std::string(79, ' ') + "A");
    EXPECT_EQ(crt::RowText(60), "B");
    EXPECT_EQ(crt::WhereY(), 60);
}

// A text written whole leaves what its characters written one at a time
// leave: the cells (runs of sixteen and more, their last eight or fewer,
// control codes and the low bytes among them), the cursor, the wrap at the window's edge, the
// scroll at its bottom, the bells; also from a cursor the BIOS put outside the window.
struct Place {
    int x1, y1, x2, y2;  // window
    int column, row;     // the cursor cell on the screen, from 0
};
const Place Places[] =
    {
        {1, 1, 80, 25, 0, 0},   {1, 1, 80, 25, 70, 24}, {1, 3, 80, 25, 0, 24},
        {11, 5, 30, 9, 10, 4},  {11, 5, 30, 9, 25, 8},  {1, 1, 80, 1, 60, 0},
        {11, 5, 30, 9, 30, 6},   // just right of the window
        {11, 5, 30, 9, 40, 6},   // further right
        {11, 5, 30, 9, 2, 6},    // left of it
        {11, 5, 30, 9, 15, 12},  // below it
        {1, 3, 80, 25, 77, 0},   // above it
};

// A fresh console with the place's window and cursor, in attr.
void StartAt(const Place& at, uint8_t attr) {
    crt::Reset();
    crt::Window(at.x1, at.y1, at.x2, at.y2);
    video::SetCursorCell(at.column, at.row);
    crt::SetTextAttr(attr);
}

// The video memory, the cursor and the bells.
std::string ScreenState() {
    std::string s(reinterpret_cast<const char*>(crt::VideoMemory()), 25 * 160);
    return s + std::to_string(video::CursorColumn()) + "," + std::to_string(video::CursorRow()) +
           "," + std::to_string(crt::BellCount());
}

// What the text leaves written one character at a time, and written whole.
std::string OneByOne(const Place& at, uint8_t attr, const std::string& text) {
    StartAt(at, attr);
    for (char c : text)
        crt::Write(c);
    return ScreenState();
}

std::string Whole(const Place& at, uint8_t attr, const std::string& text,
                  void (*write)(std::string_view)) {
    StartAt(at, attr);
    write(text);
    return ScreenState();
}

TEST_F(CrtTest, WholeTextsAgreeWithTheirCharactersOneByOne) {
    const std::string pieces[] = {"a",
                                  "Hello, world",
                                  std::string(16, 'x'),
                                  std::string(17, 'y'),
                                  std::string(90, '='),
                                  "abcdefgh",
                                  "ABCDEFGHI",
                                  "0123456789abcde",
                                  "The quick brown fox jumps",
                                  "\r",
                                  "\n",
                                  "\r\n",
                                  "\a",
                                  "\b",
                                  "\t",
                                  "\v",
                                  "\f",
                                  std::string("\0\1\2\3\4\5\6", 7),
                                  "\x0e\x1b\x7f",
                                  "\xB0\xB1\xB2\xDB\xFF\x80\x81\x8d\x8a"};
    std::mt19937 random(1981);
    for (int round = 0; round < 400; ++round) {
        const Place& at = Places[round % std::size(Places)];
        std::string text;
        for (int n = 1 + int(random() % 12); n > 0; --n)
            text += pieces[random() % std::size(pieces)];
        uint8_t attr = uint8_t(random());
        ASSERT_EQ(Whole(at, attr, text, [](std::string_view t) { crt::Write(t); }),
                  OneByOne(at, attr, text))
            << "round " << round;
    }
}

// WriteGlyphs stores a text without control codes without looking at its
// bytes: it must leave what Write leaves one character at a time, for runs
// of every length from every place (wrap, scroll, a cursor outside the
// window) and every byte that is drawn.
TEST_F(CrtTest, GlyphTextsAgreeWithTheirCharactersOneByOne) {
    std::string drawn;
    for (int c = 0; c < 256; ++c)
        if (c != 7 && c != 8 && c != 10 && c != 13) drawn += char(c);
    std::mt19937 random(1982);
    for (int round = 0; round < 600; ++round) {
        const Place& at = Places[round % std::size(Places)];
        size_t length = 1 + random() % (round % 3 == 0 ? 200 : 24);
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += drawn[random() % drawn.size()];
        uint8_t attr = uint8_t(random());
        ASSERT_EQ(Whole(at, attr, text, crt::WriteGlyphs), OneByOne(at, attr, text))
            << "round " << round << ", " << length << " bytes";
    }
}

TEST_F(CrtTest, BiosCursorAndCellWrites) {
    crt::Window(1, 3, 80, 25);
    video::SetCursorCell(77, 0);  // above the window: the BIOS does not care
    EXPECT_EQ(video::CursorColumn(), 77);
    EXPECT_EQ(video::CursorRow(), 0);
    video::WriteCells('*', 0x4F, 5);
    EXPECT_EQ(Cells(1, 76, 80), "  ***");
    EXPECT_EQ(Cells(2, 1, 3), "** ");
    EXPECT_EQ(AttrAt(2, 2), 0x4F);
    EXPECT_EQ(video::CursorColumn(), 77);
    video::SetCursorCell(80, 0);  // off the screen: ignored
    video::SetCursorCell(0, 25);
    EXPECT_EQ(video::CursorColumn(), 77);
    video::SetCursorCell(79, 24);
    video::WriteCells('#', 0x07, 10);  // stops at the screen's end
    EXPECT_EQ(CharAt(80, 25), '#');
    EXPECT_NE(CharAt(1, 26), '#');
}

}  // namespace
