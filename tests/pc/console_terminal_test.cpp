// The sysop's terminal as drawn: a pty stands for the terminal, libvterm
// reads what ncurses sent, and the cells are checked for glyphs, colours,
// blink or bright backgrounds, video off, the cursor, and the border and
// lights beside the door's 80 columns.
#include <gtest/gtest.h>

#ifdef FILTRACE_HAVE_VTERM
#include <string>
#include <vector>

#include "pc/host/console/console.h"
#include "pc/host/console/terminal.h"
#include "tests/support/pty_terminal.h"

namespace {

struct Seen {
    char32_t glyph;
    int fg, bg;  // palette index, -1 default
    bool blink, bold, reverse, underline;
};

class TerminalDrawTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.Open(rows_, cols_));
        ASSERT_TRUE(host::OpenTerminal(pty_.Slave()));
        for (int i = 0; i < 50 * 80; ++i) {
            cells_[i * 2] = ' ';
            cells_[i * 2 + 1] = 0x07;
        }
        view_.cells = cells_;
        view_.rows = 25;
    }
    void TearDown() override {
        host::CloseTerminal();
        Pump();
        pty_.Close();
    }

    void Put(int row, int col, uint8_t ch, uint8_t attr) {
        cells_[(row * 80 + col) * 2] = ch;
        cells_[(row * 80 + col) * 2 + 1] = attr;
    }
    void Show() {
        host::TerminalShow(view_, true);
        Pump();
    }
    void Pump() { pty_.Pump(); }
    Seen At(int row, int col) {
        testvt::Cell c = pty_.View().At(row, col);
        return {c.chars.empty() ? U' ' : c.chars[0],
                c.fg,
                c.bg,
                c.blink,
                c.bold,
                c.reverse,
                c.underline};
    }
    std::pair<int, int> Cursor() { return pty_.View().Cursor(); }

    std::string RowText(int row) {
        std::string text;
        for (int col = 0; col < cols_; ++col) {
            char32_t g = At(row, col).glyph;
            text += g < 0x80 ? char(g) : '#';
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Door row r holds its number, "row r".
    void NumberRows(int rows) {
        view_.rows = rows;
        for (int r = 0; r < rows; ++r) {
            std::string label = "row " + std::to_string(r);
            for (size_t i = 0; i < label.size(); ++i)
                Put(r, int(i), uint8_t(label[i]), 0x07);
        }
    }

    // The terminal row shows door row n (its label, then a blank or the end).
    bool Shows(int row, int n) {
        return (RowText(row) + " ").rfind("row " + std::to_string(n) + " ", 0) == 0;
    }

    int rows_ = 30, cols_ = 90;
    uint8_t cells_[50 * 160];
    host::ScreenView view_;
    testvt::PtyTerminal pty_;
};

// Terminal palette: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white, and 8 to 15 their bright forms.
TEST_F(TerminalDrawTest, GlyphsColoursAndBlink) {
    Put(0, 0, 'Y', 0x1E);   // yellow on blue
    Put(0, 1, 0xC9, 0x07);  // ╔
    Put(0, 2, 0x01, 0x47);  // ☺ grey on red
    Put(0, 3, 'B', 0x84);   // red, blinking
    Put(0, 4, 0x00, 0x30);  // a blank, black on cyan
    Put(0, 79, 0xFE, 0x0A);
    Show();
    struct Expect {
        int col;
        char32_t glyph;
        int fg, bg;
        bool blink;
    };
    const Expect cases[] = {{0, U'Y', 11, 4, false},     {1, U'\u2554', 7, 0, false},
                            {2, U'\u263A', 7, 1, false}, {3, U'B', 1, 0, true},
                            {4, U' ', 0, 6, false},      {79, U'\u25A0', 10, 0, false}};
    for (const auto& e : cases) {
        Seen s = At(0, e.col);
        EXPECT_EQ(s.glyph, e.glyph) << e.col;
        EXPECT_EQ(s.fg, e.fg) << e.col;
        EXPECT_EQ(s.bg, e.bg) << e.col;
        EXPECT_EQ(s.blink, e.blink) << e.col;
    }

    view_.blink = false;  // attribute bit 7 now brightens the background
    Show();
    Seen s = At(0, 3);
    EXPECT_FALSE(s.blink);
    EXPECT_EQ(s.bg, 8);
    EXPECT_EQ(s.fg, 1);
}

TEST_F(TerminalDrawTest, OnlyChangesAreRedrawnAndTheCursorFollows) {
    Put(3, 5, 'a', 0x07);
    view_.cursorX = 10;
    view_.cursorY = 4;
    Show();
    EXPECT_EQ(At(3, 5).glyph, U'a');
    EXPECT_EQ(Cursor(), std::make_pair(4, 10));
    Put(3, 5, 'b', 0x02);
    view_.cursorX = 0;
    view_.cursorY = 24;
    Show();
    EXPECT_EQ(At(3, 5).glyph, U'b');
    EXPECT_EQ(At(3, 5).fg, 2);
    EXPECT_EQ(Cursor(), std::make_pair(24, 0));
    EXPECT_EQ(At(25, 0).glyph, U' ');  // below the 25 rows: nothing
}

TEST_F(TerminalDrawTest, VideoOffIsADarkScreen) {
    Put(0, 0, 'X', 0x1F);
    Show();
    view_.videoOn = false;
    Show();
    Seen s = At(0, 0);
    EXPECT_EQ(s.glyph, U' ');
    EXPECT_TRUE(s.bg == 0 || s.bg == -1);
    view_.videoOn = true;
    Show();
    EXPECT_EQ(At(0, 0).glyph, U'X');
    EXPECT_EQ(At(0, 0).bg, 4);
}

TEST_F(TerminalDrawTest, BorderAndLightsStandBesideTheEightyColumns) {
    Put(0, 79, 'E', 0x07);
    view_.border = 4;
    view_.lockFlags = 0x20 | 0x10;  // Num Lock and Scroll Lock
    Show();
    EXPECT_EQ(At(0, 79).glyph, U'E');
    EXPECT_EQ(At(0, 80).glyph, U' ');
    EXPECT_EQ(At(0, 81).bg, 1);  // red border
    EXPECT_EQ(At(1, 81).glyph, U'N');
    EXPECT_TRUE(At(1, 81).reverse);
    EXPECT_EQ(At(2, 81).glyph, U' ');  // Caps Lock off
    EXPECT_EQ(At(3, 81).glyph, U'S');
    view_.lockFlags = 0x40;
    view_.border = 0;
    Show();
    EXPECT_EQ(At(1, 81).glyph, U' ');
    EXPECT_EQ(At(2, 81).glyph, U'C');
    EXPECT_TRUE(At(0, 81).bg == 0 || At(0, 81).bg == -1);
}

TEST_F(TerminalDrawTest, MonochromeAttributes) {
    view_.mono = true;
    Put(0, 0, 'U', 0x01);  // underline
    Put(0, 1, 'R', 0x70);  // reverse
    Put(0, 2, 'H', 0x0F);  // intense
    Put(0, 3, 'I', 0x00);  // invisible
    Show();
    EXPECT_TRUE(At(0, 0).underline);
    EXPECT_TRUE(At(0, 1).reverse);
    EXPECT_TRUE(At(0, 2).bold);
    EXPECT_EQ(At(0, 3).glyph, U' ');
}

// The most common terminal: 80 columns, 24 rows, one fewer than the door's.
class ShortTerminalTest : public TerminalDrawTest {
  protected:
    ShortTerminalTest() {
        rows_ = 24;
        cols_ = 80;
    }
};

TEST_F(ShortTerminalTest, StatusRowsStayAndTheWindowFollowsTheCursor) {
    NumberRows(25);
    view_.windowTop = 2;
    struct Step {
        int cursorRow;
        int firstShown;  // the door row at terminal row 2
        bool cutAbove, cutBelow;
    };
    // Output scrolls at the window's bottom row; a clear screen homes to its top.
    const Step steps[] = {{2, 2, false, true},  {23, 2, false, true}, {24, 3, true, false},
                          {10, 3, true, false}, {2, 2, false, true},  {24, 3, true, false},
                          {0, 3, true, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.cursorRow);
        view_.cursorX = 7;
        view_.cursorY = step.cursorRow;
        Show();
        EXPECT_EQ(RowText(0), "row 0");
        EXPECT_EQ(RowText(1), "row 1");
        EXPECT_TRUE(Shows(2, step.firstShown)) << RowText(2);
        EXPECT_TRUE(Shows(23, step.firstShown + 21)) << RowText(23);
        EXPECT_EQ(At(2, 79).glyph, step.cutAbove ? U'\u25B2' : U' ');
        EXPECT_EQ(At(23, 79).glyph, step.cutBelow ? U'\u25BC' : U' ');
        EXPECT_EQ(At(2, 79).reverse, step.cutAbove);
        int expectedRow =
            step.cursorRow < 2 ? step.cursorRow : 2 + step.cursorRow - step.firstShown;
        EXPECT_EQ(Cursor(), std::make_pair(expectedRow, 7));
    }
}

TEST_F(ShortTerminalTest, FiftyRowsAndAWholeScreenWindow) {
    NumberRows(50);
    view_.windowTop = 2;
    view_.cursorY = 49;
    Show();
    EXPECT_EQ(RowText(0), "row 0");
    EXPECT_TRUE(Shows(2, 28)) << RowText(2);
    EXPECT_TRUE(Shows(23, 49)) << RowText(23);
    EXPECT_EQ(At(2, 79).glyph, U'\u25B2');

    // With the status line off the window is the whole screen: nothing stays.
    NumberRows(25);
    view_.windowTop = 0;
    view_.cursorY = 24;
    Show();
    EXPECT_TRUE(Shows(0, 1)) << RowText(0);
    EXPECT_TRUE(Shows(23, 24)) << RowText(23);
    EXPECT_EQ(Cursor(), std::make_pair(23, 0));
}

TEST_F(TerminalDrawTest, TallerTerminalKeepsEveryRowInPlace) {
    NumberRows(25);
    view_.windowTop = 2;
    view_.cursorY = 24;
    Show();
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(RowText(r), "row " + std::to_string(r));
    EXPECT_EQ(Cursor(), std::make_pair(24, 0));
    EXPECT_EQ(At(2, 79).glyph, U' ');
}

// A line waiting for its call says so across the window; the door's cells
// come back when it is gone.
TEST_F(ShortTerminalTest, NoticeAcrossTheWindowUntilItIsGone) {
    NumberRows(25);
    view_.windowTop = 2;
    view_.cursorY = 2;
    const std::string notice = "Waiting for a call on 127.0.0.1:2323";
    view_.notice = notice;
    Show();
    int row = -1;
    for (int r = 0; r < rows_ && row < 0; ++r)
        if (RowText(r).find(notice) != std::string::npos) row = r;
    ASSERT_GE(row, 2) << "in the window, below the status rows";
    EXPECT_LE(row, 23);
    EXPECT_TRUE(At(row, int(RowText(row).find(notice))).reverse);
    EXPECT_TRUE(Shows(0, 0));
    view_.notice = {};
    Show();
    EXPECT_TRUE(Shows(row, row)) << RowText(row);
    EXPECT_FALSE(At(row, 0).reverse);
}

// After the door the terminal's normal screen holds its last picture.
TEST_F(ShortTerminalTest, LastScreenStaysAfterTheDoor) {
    NumberRows(25);
    for (int r = 21; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            Put(r, c, ' ', 0x07);
    const std::string reason = "Sysop hangup.";
    for (size_t i = 0; i < reason.size(); ++i)
        Put(21, int(i) + 2, uint8_t(reason[i]), 0x0F);
    Put(22, 0, 0xFE, 0x07);  // ■
    view_.windowTop = 2;
    view_.cursorY = 23;
    Show();
    host::CloseTerminal();
    Pump();
    std::string text;
    for (int r = 0; r < rows_; ++r)
        text += RowText(r) + "\n";
    // 23 rows of text went out: the terminal's last rows hold the door's last ones.
    EXPECT_NE(text.find("  Sysop hangup.\n#\n"), std::string::npos) << text;
    EXPECT_NE(text.find("row 2\n"), std::string::npos) << text;
}

}  // namespace

#else
TEST(TerminalDrawTest, NeedsLibvterm) {
    GTEST_SKIP() << "built without libvterm";
}
#endif
