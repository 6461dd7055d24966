// The rows of the door's screen on terminals of every height, and the text
// that a terminal keeps of the last screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc/host/console/console.h"
#include "pc/host/console/terminal_layout.h"

namespace {

struct LayoutCase {
    int doorRows, windowTop, terminalRows, cursorY, previousTop;
    int pinned, top, shown;
    bool cutAbove, cutBelow;
};

const LayoutCase layoutCases[] = {
    // As tall or taller: every row in place.
    {25, 2, 25, 24, 0, 0, 0, 25, false, false},
    {25, 2, 30, 24, 0, 0, 0, 25, false, false},
    {50, 2, 50, 49, 0, 0, 0, 50, false, false},
    // One row short: the status rows stay, the window follows the cursor.
    {25, 2, 24, 2, 0, 2, 2, 22, false, true},
    {25, 2, 24, 23, 2, 2, 2, 22, false, true},
    {25, 2, 24, 24, 2, 2, 3, 22, true, false},
    {25, 2, 24, 12, 3, 2, 3, 22, true, false},  // stays until the cursor leaves it
    {25, 2, 24, 2, 3, 2, 2, 22, false, true},
    {25, 2, 24, 0, 3, 2, 3, 22, true, false},  // the cursor on the status line moves nothing
    // Fifty rows on 25 and on 24.
    {50, 2, 25, 49, 0, 2, 27, 23, true, false},
    {50, 2, 24, 30, 27, 2, 27, 22, true, true},
    {50, 2, 24, 2, 27, 2, 2, 22, false, true},
    // No status line: no rows stay.
    {25, 0, 24, 24, 0, 0, 1, 24, true, false},
    // Too short to keep the status rows and a window.
    {25, 2, 4, 24, 0, 0, 21, 4, true, false},
    {25, 2, 5, 24, 0, 2, 22, 3, true, false},
    // A top out of range from an earlier, other screen.
    {25, 2, 24, 10, 40, 2, 3, 22, true, false},
};

TEST(TerminalLayout, RowsByTerminalHeight) {
    for (const LayoutCase& c : layoutCases) {
        SCOPED_TRACE(testing::Message() << c.doorRows << " rows on " << c.terminalRows
                                        << ", cursor " << c.cursorY << ", top " << c.previousTop);
        host::TerminalLayout l =
            host::LayOutRows(c.doorRows, c.windowTop, c.terminalRows, c.cursorY, c.previousTop);
        EXPECT_EQ(l.pinned, c.pinned);
        EXPECT_EQ(l.top, c.top);
        EXPECT_EQ(l.shown, c.shown);
        EXPECT_EQ(l.cutAbove, c.cutAbove);
        EXPECT_EQ(l.cutBelow, c.cutBelow);
        EXPECT_LE(l.pinned + l.shown,
                  std::max(c.terminalRows, 1) < c.doorRows ? c.terminalRows : c.doorRows);
        EXPECT_NE(l.TerminalRow(c.cursorY), -1) << "the cursor is always in sight";
    }
}

TEST(TerminalLayout, TerminalRows) {
    host::TerminalLayout l = host::LayOutRows(25, 2, 24, 24, 0);
    EXPECT_EQ(l.TerminalRow(0), 0);
    EXPECT_EQ(l.TerminalRow(1), 1);
    EXPECT_EQ(l.TerminalRow(2), -1);
    EXPECT_EQ(l.TerminalRow(3), 2);
    EXPECT_EQ(l.TerminalRow(24), 23);
    EXPECT_EQ(l.TerminalRow(25), -1);
    EXPECT_EQ(l.TerminalRow(-1), -1);
}

class KeptScreenTest : public testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 50 * 80; ++i) {
            cells_[i * 2] = ' ';
            cells_[i * 2 + 1] = 0x07;
        }
        view_.cells = cells_;
    }
    void Text(int row, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            cells_[(row * 80 + int(i)) * 2] = uint8_t(text[i]);
    }
    std::string Kept(size_t capacity = sizeof buffer_) {
        return std::string(buffer_, host::KeptScreenText(view_, buffer_, capacity));
    }
    uint8_t cells_[50 * 160];
    char buffer_[50 * 242];
    host::ScreenView view_;
};

TEST_F(KeptScreenTest, RowsDownToTheLastTextAsUtf8WithLineEnds) {
    Text(0, " User:Marten");
    Text(3, "\xC4\xC4\xC4");  // a rule
    Text(4, "\xFE Lost carrier  \xFF");
    EXPECT_EQ(Kept(),
              " User:Marten\r\n\r\n\r\n\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\r\n"
              "\xE2\x96\xA0 Lost carrier\r\n");
    view_.rows = 50;
    Text(49, "last");
    EXPECT_EQ(Kept().substr(Kept().size() - 6), "last\r\n");
}

TEST_F(KeptScreenTest, BlankScreenKeepsNothingAndTheBufferIsNeverPassed) {
    EXPECT_EQ(Kept(), "");
    for (int r = 0; r < 25; ++r)
        Text(r, std::string(80, '\xDB'));  // full blocks: three bytes each
    std::string whole = Kept();
    EXPECT_EQ(whole.size(), size_t(25 * (80 * 3 + 2)));
    buffer_[10] = 'x';
    std::memset(buffer_, 0, sizeof buffer_);
    EXPECT_EQ(Kept(10), whole.substr(0, 10));
    EXPECT_EQ(buffer_[10], 0);
}

}  // namespace
