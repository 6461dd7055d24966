// Local console helpers on the emulated PC: video memory, INT 10h and the
// BIOS keyboard flags.
#include "kit/screen/console_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/lifecycle/startup.h"
#include "kit/records/records.h"
#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/video/video.h"
#include "tests/support/kit_test.h"

namespace {

namespace config = fixture::config;

// Runs the kit's console helpers against emulated video memory and checks bytes, cursor and
// registers. Start() writes the config and door records and only then starts the door, so a test
// that needs a special setting changes tree.config first. FillVideo and PatternBytes work as a
// pair: one seed is filled in and saved, a second seed overwrites it, and after the restore the
// count of bytes matching the first seed tells how much was saved.
class ConsoleHelpersTest : public KitTest {
  protected:
    void Start() {
        tree.WriteConfig();
        tree.WriteDoorInfo();
        SetParams({"1"});
        StartDoor();
    }
    // Two different seeds differ at every offset, because both patterns advance by the same 7
    // modulo 256. With 3 and 100 the gap is always 97, so bytes left from the second fill cannot
    // pass for restored ones.
    static void FillVideo(uint16_t segment, uint8_t seed) {
        for (uint32_t i = 0; i < 0x8000; ++i)
            *bus::Mem(segment, uint16_t(i)) = uint8_t(seed + i * 7);
    }
    // Bytes from the start of the segment that still hold the pattern.
    static size_t PatternBytes(uint16_t segment, uint8_t seed) {
        // Counting stops at the first mismatch, so the result is the length of an unbroken run
        // from offset 0, at most 0x8000.
        size_t n = 0;
        while (n < 0x8000 && *bus::Mem(segment, uint16_t(n)) == uint8_t(seed + n * 7))
            ++n;
        return n;
    }
};

TEST_F(ConsoleHelpersTest, SaveCopiesByTheFirstScreenLinesFlag) {
    struct Case {
        std::vector<size_t> flags;
        // Rows times 160, as a text cell is a character and an attribute: 43 rows give 6880.
        size_t bytes;
    };
    const Case cases[] = {
        {{config::Lines25}, 4000},
        {{config::Lines30}, 4800},
        {{config::Lines34}, 5440},
        {{config::Lines43}, 6880},
        {{config::Lines50}, 8000},
        {{config::Lines60}, 9600},
        {{config::Lines25, config::Lines50}, 4000},
        {{config::Lines43, config::Lines60}, 6880},
        {{}, 4000},  // none set: the screen as it stands, 25 rows
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh kit and a fresh config record; flags set by an earlier
        // case would otherwise still win.
        ResetKit();
        tree.config = fixture::BbsTree().config;
        tree.config.SetByte(config::Lines25, 0);
        for (size_t flag : c.flags)
            tree.config.SetByte(flag, 1);
        // Only the record: StartDoor would fit the flags to the 25-row screen.
        tree.WriteConfig();
        NodeNumber = 1;
        LoadBbsConfig();
        FillVideo(0xB800, 3);
        SaveLocalScreen(ScreenSaveBuffer);
        FillVideo(0xB800, 100);
        RestoreLocalScreen(ScreenSaveBuffer);
        EXPECT_EQ(PatternBytes(0xB800, 3), c.bytes) << c.bytes;
        EXPECT_EQ(ScreenSaveBytes(), c.bytes);
    }
}

TEST_F(ConsoleHelpersTest, RestoreGivesBackScreenCursorAndMemory) {
    Start();
    crt::Window(1, 3, 80, 25);
    crt::ClrScr();
    crt::Write("Before the view");
    crt::GotoXY(7, 4);
    std::vector<uint8_t> screen(crt::VideoMemory(), crt::VideoMemory() + 4000);
    // Taken before the save, so that the last check can prove the restore releases exactly what
    // the save allocated.
    size_t free = dos::MemAvail();

    SaveLocalScreen(ScreenSaveBuffer);
    ASSERT_NE(ScreenSaveBuffer, nullptr);
    // The saved pair is the one given to GotoXY, not shifted by the window's top row 3.
    EXPECT_EQ(ScreenSaveBuffer[ScreenSaveCursorX], 7);
    EXPECT_EQ(ScreenSaveBuffer[ScreenSaveCursorY], 4);
    EXPECT_LT(dos::MemAvail(), free);
    crt::ClrScr();
    crt::Write("Something else entirely");

    RestoreLocalScreen(ScreenSaveBuffer);
    EXPECT_EQ(ScreenSaveBuffer, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(crt::VideoMemory(), crt::VideoMemory() + 4000), screen);
    EXPECT_EQ(crt::WhereX(), 7);
    EXPECT_EQ(crt::WhereY(), 4);
    EXPECT_EQ(dos::MemAvail(), free);
}

TEST_F(ConsoleHelpersTest, MonochromeScreenUsesSegmentB000) {
    // Must come before Start(), which writes the config record to disk.
    tree.config.SetByte(config::MonoScreen, 1);
    Start();
    FillVideo(0xB000, 9);
    FillVideo(0xB800, 50);
    SaveLocalScreen(ScreenSaveBuffer);
    FillVideo(0xB000, 200);
    RestoreLocalScreen(ScreenSaveBuffer);
    EXPECT_EQ(PatternBytes(0xB000, 9), 4000u);
    EXPECT_EQ(PatternBytes(0xB800, 50), 0x8000u);  // untouched
}

TEST_F(ConsoleHelpersTest, LightsChangeOnlyTheirOwnBit) {
    Start();
    // The BIOS keyboard flags at 0040:0017 hold Scroll Lock in 0x10, Num Lock in 0x20 and Caps
    // Lock in 0x40. Clearing Caps turns 0xF3 into 0xB3. The neighbour at 0x18 would reveal a write
    // wider than a byte.
    uint8_t* flags = bus::Mem(0x40, 0x17);
    *flags = 0xF3;  // Insert, all locks, shift states
    *bus::Mem(0x40, 0x18) = 0x5A;
    SetCapsLight(false);
    EXPECT_EQ(*flags, 0xB3);
    SetNumLight(false);
    EXPECT_EQ(*flags, 0x93);
    SetScrollLight(false);
    EXPECT_EQ(*flags, 0x83);
    SetScrollLight(true);
    EXPECT_EQ(*flags, 0x93);
    SetCapsLight(true);
    EXPECT_EQ(*flags, 0xD3);
    SetNumLight(true);
    EXPECT_EQ(*flags, 0xF3);
    EXPECT_EQ(*bus::Mem(0x40, 0x18), 0x5A);
}

TEST_F(ConsoleHelpersTest, WriteAttrTextPilesUpInColumnEighty) {
    Start();
    crt::Window(1, 1, 80, 25);
    crt::GotoXY(78, 10);
    WriteAttrText(0x4E, "ABCDE");
    // Row 10 starts at 9 * 160. A and B take columns 78 and 79; C, D and E all land in column 80,
    // where the last one stays, and the cursor does not wrap.
    const uint8_t* row = bus::Mem(0xB800, 9 * 160);
    EXPECT_EQ(row[77 * 2], 'A');
    EXPECT_EQ(row[78 * 2], 'B');
    EXPECT_EQ(row[79 * 2], 'E');
    EXPECT_EQ(row[79 * 2 + 1], 0x4E);
    EXPECT_EQ(crt::WhereX(), 80);
    EXPECT_EQ(crt::WhereY(), 10);
}

TEST_F(ConsoleHelpersTest, VideoBiosSettingsReachTheConsole) {
    Start();
    // Bright backgrounds and blinking share one attribute bit, so turning one on turns the other
    // off.
    SetBrightBackgrounds(true);
    EXPECT_FALSE(video::BlinkEnabled());
    SetBrightBackgrounds(false);
    EXPECT_TRUE(video::BlinkEnabled());
    SetBorderColour(255);
    EXPECT_EQ(video::Border(), 255);
    SetBorderColour(0);
    EXPECT_EQ(video::Border(), 0);
    VideoOff();
    EXPECT_FALSE(video::VideoEnabled());
    VideoOn();
    EXPECT_TRUE(video::VideoEnabled());
}

// What the kit puts in the registers, seen by a handler of our own.
std::vector<bus::Registers> calls;
// Keeps a copy and does nothing else, so later calls cannot alter an entry already recorded.
void Record(bus::Registers& regs) {
    calls.push_back(regs);
}

TEST_F(ConsoleHelpersTest, RegistersOfEachVideoCall) {
    Start();
    calls.clear();
    // Installed after Start(), so video calls made while starting are not in the list.
    bus::SetSoftInt(0x10, Record);
    CursorNormal();
    CursorHidden();
    SetBrightBackgrounds(true);
    SetBrightBackgrounds(false);
    SetBorderColour(7);
    VideoOn();
    VideoOff();
    crt::GotoXY(1, 1);
    WriteAttrText(0x1F, "Q");
    struct Expected {
        uint16_t ax, bx, cx;
    };
    // In call order. GotoXY has no row, as it adds no recorded call. The last row is function 09h
    // with 'Q' (0x51) in AL and the attribute 0x1F in BL.
    const Expected expected[] = {
        {0x0100, 0x0000, 0x0506}, {0x0100, 0x0000, 0x2607}, {0x1003, 0x0000, 0},
        {0x1003, 0x0001, 0},      {0x1001, 0x0700, 0},      {0x1200, 0x0036, 0},
        {0x1201, 0x0036, 0},      {0x0951, 0x001F, 1},
    };
    // An assertion, because the loop below indexes the table by the number of calls.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].ax, expected[i].ax) << i;
        EXPECT_EQ(calls[i].bx, expected[i].bx) << i;
        // A zero in the table means that CX is not compared for that call.
        if (expected[i].cx) {
            EXPECT_EQ(calls[i].cx, expected[i].cx) << i;
        }
    }
}

}  // namespace
