// The video BIOS on INT 10h and the BIOS data area's keyboard flags.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/bios/bios.h"
#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/video/video.h"

namespace {

// Calls INT 10h with register values and checks what follows in the console, the video state, text
// memory and the BIOS data area at segment 40h. Call loads the four general registers, raises the
// interrupt and hands back the registers as the service left them, so one helper serves both
// setters and queries. The state behind these calls is global, so the fixture resets it around
// each test. The last test calls bios::SetVideoMode directly, because it needs row counts as well
// as a mode.
class BiosTest : public testing::Test {
  protected:
    void SetUp() override {
        dos::Reset();
        crt::Reset();
        bios::Reset();
    }
    void TearDown() override {
        crt::Reset();
        dos::Reset();
    }
    static bus::Registers Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        bus::Registers r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        bus::Intr(0x10, r);
        return r;
    }
};

TEST_F(BiosTest, PowerOnKeyboardFlagsHaveOnlyNumLock) {
    // Bit 5 of this byte is the Num Lock toggle. Comparing the whole byte also requires the shift,
    // Ctrl, Alt and other lock bits to be clear.
    EXPECT_EQ(*bus::Mem(0x40, 0x17), 0x20);
    EXPECT_EQ(*bus::Mem(0x40, 0x18), 0x00);
}

TEST_F(BiosTest, CursorShapeAndPosition) {
    // CH is the start line and CL the end line. The start 26h has a bit above the five line bits,
    // and it must come back unmasked.
    Call(0x0100, 0, 0x2607);
    EXPECT_EQ(video::CursorStart(), 0x26);
    EXPECT_EQ(video::CursorEnd(), 0x07);
    Call(0x0100, 0, 0x0506);
    EXPECT_EQ(video::CursorStart(), 0x05);
    EXPECT_EQ(video::CursorEnd(), 0x06);

    // A window that starts at row 3 separates the two coordinate systems: BIOS row 10 is screen
    // row 11 counted from 1, which is window row 11 - 3 + 1 = 9.
    crt::Window(1, 3, 80, 25);
    Call(0x0200, 0, 0, 0x0A27);  // row 10, column 39 from 0
    EXPECT_EQ(crt::WhereX(), 40);
    EXPECT_EQ(crt::WhereY(), 9);
    bus::Registers r = Call(0x0300);
    EXPECT_EQ(r.dx, 0x0A27);
    EXPECT_EQ(r.cx, 0x0506);
    Call(0x0200, 0x0100, 0, 0x0000);  // page 1: not this console's
    EXPECT_EQ(Call(0x0300).dx, 0x0A27);
}

TEST_F(BiosTest, WriteCharacterWithAttributeLeavesTheCursor) {
    crt::GotoXY(78, 5);
    // Since this service leaves the cursor alone, the next call starts on the same cell and
    // replaces this 'A' with 'B'.
    Call(0x0941, 0x001E, 1);
    Call(0x0942, 0x0070, 4);
    // Row 5 counted from 1 starts at 4 * 160, and column 78 is cell 77. Four cells from there are
    // 77, 78, 79 and the first cell of the next row, at byte 160.
    const uint8_t* row = bus::Mem(0xB800, 4 * 160);
    EXPECT_EQ(row[77 * 2], 'B');
    EXPECT_EQ(row[77 * 2 + 1], 0x70);
    EXPECT_EQ(row[79 * 2], 'B');
    EXPECT_EQ(row[160], 'B');  // the fourth runs on to the next row
    EXPECT_EQ(row[162], ' ');
    EXPECT_EQ(crt::WhereX(), 78);
    EXPECT_EQ(crt::WhereY(), 5);
}

TEST_F(BiosTest, BorderBlinkAndVideo) {
    Call(0x1001, 0xFF00);
    EXPECT_EQ(video::Border(), 0xFF);
    Call(0x1001, 0x0000);
    EXPECT_EQ(video::Border(), 0);
    Call(0x1003, 0x0000);
    EXPECT_FALSE(video::BlinkEnabled());
    Call(0x1003, 0x0001);
    EXPECT_TRUE(video::BlinkEnabled());
    // BL = 36h selects the screen switch, where AL = 1 turns video off. The 12h returned in AL
    // says that the function is supported.
    bus::Registers r = Call(0x1201, 0x0036);
    EXPECT_FALSE(video::VideoEnabled());
    EXPECT_EQ(r.al(), 0x12);
    Call(0x1200, 0x0036);
    EXPECT_TRUE(video::VideoEnabled());
    Call(0x1201, 0x0010);  // another function of 12h: not video off
    EXPECT_TRUE(video::VideoEnabled());
}

TEST_F(BiosTest, ModeSetAndQuery) {
    crt::Write("x");
    Call(0x0002);
    EXPECT_EQ(crt::VideoSegment(), 0xB000);
    // AH is the column count, 50h or 80, and AL the current mode.
    EXPECT_EQ(Call(0x0F00).ax, 0x5002);
    Call(0x0003);
    EXPECT_EQ(crt::VideoSegment(), 0xB800);
    EXPECT_EQ(Call(0x0F00).ax, 0x5003);
    EXPECT_EQ(*bus::Mem(0x40, 0x49), 3);
    EXPECT_EQ(*bus::Mem(0x40, 0x84), 24);
}

TEST_F(BiosTest, ModeSetsOnlyForTextModesAndTheirRows) {
    const struct {
        uint8_t mode;
        int rows;
        bool taken;
    } cases[] = {{3, 25, true},  {3, 43, true},  {2, 60, true},  {3, 50, true},
                 {1, 25, false}, {7, 25, false}, {3, 26, false}, {3, 0, false}};
    for (const auto& c : cases) {
        crt::Reset();
        // A border other than 0 tells the outcomes apart: an accepted mode set clears it, a
        // refused one leaves 4.
        video::SetBorder(4);
        bios::SetVideoMode(c.mode, c.rows);
        int rows = c.taken ? c.rows : 25;
        EXPECT_EQ(video::Rows(), rows) << int(c.mode) << " " << c.rows;
        EXPECT_EQ(video::Border(), c.taken ? 0 : 4) << int(c.mode) << " " << c.rows;
        EXPECT_EQ(*bus::Mem(0x40, 0x84), rows - 1) << int(c.mode) << " " << c.rows;
        EXPECT_EQ(video::Monochrome(), c.taken && c.mode == 2);
    }
    // Every cell of the new screen blank in the normal colour; nothing past it.
    for (int rows : {25, 43, 50, 60}) {
        uint8_t* screen = bus::Mem(0xB800, 0);
        // The fill is one row longer than the tallest screen, so even with 60 rows the byte just
        // past the end must still be AAh.
        std::memset(screen, 0xAA, 61 * video::RowBytes);
        bios::SetVideoMode(3, rows);
        for (int i = 0; i < rows * video::RowBytes; i += 2) {
            ASSERT_EQ(screen[i], ' ') << rows << " " << i;
            ASSERT_EQ(screen[i + 1], 0x07) << rows << " " << i;
        }
        EXPECT_EQ(screen[rows * video::RowBytes], 0xAA) << rows;
    }
    // The console's own mode set also gives its window the new screen.
    crt::SetScreenRows(43);
    EXPECT_EQ(crt::WindowBottom(), 43);
}

}  // namespace
