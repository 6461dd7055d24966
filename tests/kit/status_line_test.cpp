// The status line: both rows column for column in video memory, the flag
// letters, the pages, the alarm page and the event text.
#include "kit/wait/status_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kit/lifecycle/startup.h"
#include "kit/records/records.h"
#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"
#include "pc/video/video.h"
#include "tests/support/kit_test.h"

namespace {

namespace door = fixture::door;
namespace config = fixture::config;

// Reads the two status rows straight from text memory, so characters, colours and padding are all
// checked as they stand on the screen. Start resets the kit, lets a case change the config and
// door records, writes them and starts the door from them; only then is something drawn. PageRow
// picks a page, redraws and gives back row 2, which most pages fill as two halves of 40 columns.
// The event text is also checked on its own, since page 3 shows only its beginning.
std::string Blanks(size_t n) {
    return std::string(n, ' ');
}

// Row r (from 1) of the colour text memory: 80 characters, or 80 attributes.
std::string VideoRow(int row) {
    // A cell is two bytes, the character first and its attribute second, so a row takes 160 bytes.
    // Row 2 starts at offset 160, and its last character is at 160 + 2 * 79 = 318.
    const uint8_t* cells = bus::Mem(0xB800, uint16_t((row - 1) * 160));
    std::string text;
    for (int x = 0; x < 80; ++x)
        text += char(cells[2 * x]);
    return text;
}
std::string AttrRow(int row) {
    const uint8_t* cells = bus::Mem(0xB800, uint16_t((row - 1) * 160));
    std::string attrs;
    for (int x = 0; x < 80; ++x)
        attrs += char(cells[2 * x + 1]);
    return attrs;
}

class StatusLineTest : public KitTest {
  protected:
    // A local node with the status line on; change lets a case set fields at
    // their offsets first.
    void Start(const std::function<void(fixture::BbsTree&)>& change = {}) {
        // The order matters. The records are taken fresh so that no earlier case leaks in, the
        // status line is switched on before change runs so that a case can switch it off again,
        // and the files are written last, just before the door starts.
        ResetKit();
        timer::UseFakeClock(1996, 3, 7, 12, 0, 0);
        tree.config = fixture::BbsTree().config;
        tree.door = fixture::BbsTree().door;
        tree.door.SetByte(door::StatusLineOn, 1);
        if (change) change(tree);
        tree.WriteConfig();
        tree.WriteDoorInfo();
        SetParams({"1"});
        StartDoor();
    }
    // Free heap in whole K, padded to ten columns: 524288 bytes would give "512k" and six blanks.
    // It is measured when called, so it matches the drawn row only while the free heap stays
    // within the same K.
    std::string Memory() {
        std::string kb = std::to_string(dos::MemAvail() / 1024) + "k";
        return kb + Blanks(10 - kb.size());
    }
    // 10 for the label, 9 for the name and 21 blanks make 40, the left half of row 2.
    std::string Location() { return " Location:Testville" + Blanks(21); }
    std::string PageRow(int page) {
        DoorState().StatusPage = uint8_t(page);
        DrawStatusLine();
        return VideoRow(2);
    }
};

// Fore 15 on back 1; alert 14 on back 1 + 8 (blinking).
constexpr char Normal = char(0x1F);
// 16 * (1 + 8) + 14 = 158, which is 0x9E. It is a char so that it compares with what AttrRow
// collects.
constexpr char Highlight = char(0x9E);

TEST_F(StatusLineTest, RowOneColumnForColumn) {
    Start();
    DrawStatusLine();
    // The name has 30 columns from offset 6, the minutes 10 from offset 46, and the flags start at
    // offset 71; later tests cut the row at these places.
    const std::string expected = std::string(" User:") + "Test Caller" + Blanks(19) +
                                 "     Time:" + "        60" + "        Flags: " + "[Ascqf-] ";
    ASSERT_EQ(expected.size(), 80u);
    EXPECT_EQ(VideoRow(1), expected);
    EXPECT_EQ(AttrRow(1), std::string(80, Normal));
    EXPECT_EQ(AttrRow(2), std::string(80, Normal));
}

TEST_F(StatusLineTest, MinutesLeftTruncateTowardZero) {
    struct Case {
        int32_t seconds;
        const char* shown;
    };
    // Rounding down would turn -59 seconds into -1 minute; here it shows 0, and -60 is the first
    // to show -1. The largest value, 2147483647 / 60, gives 35791394 and still fits the ten
    // columns.
    const Case cases[] = {{59, "         0"},  {-59, "         0"},  {-60, "        -1"},
                          {119, "         1"}, {3600, "        60"}, {2147483647, "  35791394"}};
    for (const Case& c : cases) {
        Start([&](fixture::BbsTree& t) { t.door.SetLe32(door::TimeLeft, c.seconds); });
        DrawStatusLine();
        EXPECT_EQ(VideoRow(1).substr(46, 10), c.shown) << c.seconds;
    }
}

TEST_F(StatusLineTest, FlagLetters) {
    struct Case {
        const char* emulation;
        int flagS, flagC, capture, flagF, flagFUser;
        const char* letters;
    };
    // Only "ANS" in capitals raises the A; "ans" and "ASC" leave it small. Either of the two F
    // flags alone is enough to raise the F.
    const Case cases[] = {
        {"", 0, 0, 0, 0, 0, "ascqf"},    {"ANS", 0, 0, 0, 0, 0, "Ascqf"},
        {"ans", 1, 1, 0, 0, 0, "aSCqf"}, {"ASC", 0, 0, 1, 1, 0, "ascQF"},
        {"ANS", 0, 0, 0, 0, 1, "AscqF"}, {"ANS", 1, 1, 1, 1, 1, "ASCQF"},
    };
    for (const Case& c : cases) {
        Start([&](fixture::BbsTree& t) {
            t.door.SetText(door::Emulation, door::EmulationCap, c.emulation);
            t.door.SetByte(door::FlagS, uint8_t(c.flagS));
            t.door.SetByte(door::FlagC, uint8_t(c.flagC));
            t.door.SetByte(door::CaptureOn, uint8_t(c.capture));
            t.door.SetByte(door::FlagF, uint8_t(c.flagF));
            t.door.SetByte(door::FlagFUser, uint8_t(c.flagFUser));
        });
        DrawStatusLine();
        EXPECT_EQ(VideoRow(1).substr(71, 9), std::string("[") + c.letters + "-] ") << c.letters;
    }
}

TEST_F(StatusLineTest, PagesColumnForColumn) {
    Start([](fixture::BbsTree& t) {
        // Byte counts are shown rounded to whole numbers, so this one appears as 1235.
        t.door.SetF64(door::UploadBytes, 1234.6);
        t.door.SetLe32(door::UploadFiles, 3);
        t.door.SetF64(door::DownloadBytes, 98765432109.0);
        t.door.SetLe32(door::DownloadFiles, 1234567);
        t.door.SetText(door::ConfAccess, door::ConfAccessCap, "B");
        t.door.SetByte(door::Security, 110);
        t.door.SetByte(door::Hidden, 1);
        t.door.SetByte(door::UserLines, 7);
        t.door.SetText(door::UserPassword, door::UserPasswordCap, "SECRET12");
    });
    std::string tail16 = " Heap memory: " + Memory() + Blanks(16);
    EXPECT_EQ(PageRow(1), Location() + tail16);
    // Each count with its files gets 16 columns. The download text would be 20 long,
    // 98765432109(1234567), so its last four characters are lost.
    EXPECT_EQ(PageRow(2), Location() + " UL:" + "1235(3)" + Blanks(9) +
                              " DL:" + "98765432109(1234" /* cut to 16 */);
    EXPECT_EQ(PageRow(3),
              Location() + " Next event:" + "00:00 BBS Reset " + Blanks(12) /* 28 of 50 */);
    EXPECT_EQ(PageRow(4),
              Location() + " ConfAxx: [" + "B  " + "] Securitylevel: [" + "110" + "]    ");
    // 83 characters: the last blanks pile up on column 80.
    EXPECT_EQ(PageRow(9), " Hidden: Yes Lines:  7" + Blanks(58));
    // The eight characters of the password show as eight stars, and blanks fill the left half to
    // 40 columns.
    EXPECT_EQ(PageRow(10), " Password:" + std::string(8, '*') + Blanks(22) + tail16);
    // Pages without a text of their own, down to 0 and up to 255, fall back to the location and
    // the bare memory figure. Without its label the figure starts in column 64, not in column 55
    // as on page 1.
    for (int page : {5, 8, 17, 22, 0, 255}) {
        std::string row = PageRow(page);
        EXPECT_EQ(row, Location() + Blanks(23) + Memory() + Blanks(7)) << page;
    }
}

// "No" is padded to the width of "Yes", so the lines figure keeps its columns whichever is shown.
TEST_F(StatusLineTest, HiddenNoShowsNoWithBlank) {
    Start();
    EXPECT_EQ(PageRow(9).substr(0, 22), " Hidden: No  Lines: 24");
}

TEST_F(StatusLineTest, IncomingCallPageBlinksOverTheFirstSixteenColumns) {
    Start();
    std::string row = PageRow(IncomingCallPage);
    EXPECT_EQ(row, " INCOMMING CALL!" + Blanks(24) + " Heap memory: " + Memory() + Blanks(16));
    EXPECT_EQ(AttrRow(2), std::string(16, Highlight) + std::string(64, Normal));
    EXPECT_TRUE(video::BlinkEnabled());  // attribute bit 7 blinks, not a bright background
}

// The whole 30-column name field blinks, its padding included, while the label before it and the
// time and flags after it stay normal.
TEST_F(StatusLineTest, ChatRequestBlinksTheName) {
    Start([](fixture::BbsTree& t) { t.door.SetByte(door::ChatRequest, 1); });
    DrawStatusLine();
    EXPECT_EQ(VideoRow(1).substr(6, 30), "Test Caller" + Blanks(19));
    EXPECT_EQ(AttrRow(1),
              std::string(6, Normal) + std::string(30, Highlight) + std::string(44, Normal));
}

// The sums pass one byte: 0x0E + 0x130 = 0x13E is stored as 0x3E, and 0x1BC as 0xBC. Offset 0 is
// the label in the normal colour; offset 6 is the name, in the alert colour because of the chat
// request.
TEST_F(StatusLineTest, AttributesKeepTheLowEightBits) {
    Start([](fixture::BbsTree& t) {
        t.config.SetByte(config::StatusFore, 0x0E);
        t.config.SetByte(config::StatusBack, 0x13);   // 16 * 0x13 = 0x130
        t.config.SetByte(config::StatusAlert, 0x0C);  // 0x0C + 16 * 0x1B = 0x1BC
        t.door.SetByte(door::ChatRequest, 1);
    });
    DrawStatusLine();
    EXPECT_EQ(AttrRow(1)[0], char(0x3E));
    EXPECT_EQ(AttrRow(1)[6], char(0xBC));
}

TEST_F(StatusLineTest, WindowCursorAndColourComeBack) {
    Start();
    // Window, cursor and colour are set to known values before drawing. The door goes on printing
    // where it was, so a draw that left any of them changed would misplace or recolour the
    // caller's text.
    crt::Window(1, 3, 80, 25);
    crt::GotoXY(12, 5);
    crt::SetTextAttr(0x2C);
    DrawStatusLine();
    EXPECT_EQ(crt::WindowTop(), 3);
    EXPECT_EQ(crt::WindowBottom(), 25);
    EXPECT_EQ(crt::WhereX(), 12);
    EXPECT_EQ(crt::WhereY(), 5);
    EXPECT_EQ(crt::TextAttr(), 0x2C);
}

TEST_F(StatusLineTest, HiddenWritesNothing) {
    Start([](fixture::BbsTree& t) { t.door.SetByte(door::StatusLineOn, 0); });
    std::string before1 = VideoRow(1), before2 = VideoRow(2);
    crt::Window(1, 1, 80, 25);
    crt::GotoXY(30, 10);
    DrawStatusLine();
    EXPECT_EQ(VideoRow(1), before1);
    EXPECT_EQ(VideoRow(2), before2);
    EXPECT_EQ(crt::WindowTop(), 1);
    EXPECT_EQ(crt::WhereX(), 30);
    EXPECT_EQ(crt::WhereY(), 10);
}

TEST_F(StatusLineTest, ClearBlanksBothRowsInBlack) {
    Start();
    DrawStatusLine();
    // Set after the draw, so that the last check can tell a colour put back by the clear from the
    // black it blanks with.
    crt::SetTextAttr(0x1E);
    ClearStatusLine();
    EXPECT_EQ(VideoRow(1), Blanks(80));
    EXPECT_EQ(VideoRow(2), Blanks(80));
    EXPECT_EQ(AttrRow(1), std::string(80, '\0'));
    EXPECT_EQ(AttrRow(2), std::string(80, '\0'));
    // The rows are blanked but not handed to the door's window, which still begins at row 3.
    EXPECT_EQ(crt::WindowTop(), 3);
    EXPECT_EQ(crt::TextAttr(), 0x1E);
}

TEST_F(StatusLineTest, EventTextIsFiftyWide) {
    struct Case {
        int kind;
        const char* param;
        std::string text;
    };
    // The text is 36 columns of time, kind and parameter, then 7 for the hook and 7 for on line or
    // not. This is the tail when none of the upper four bits is set.
    const std::string both = std::string("  -    ") + " " + " Both ";
    // The low four bits of the kind choose the words. Of the upper bits, 16 gives No, 32 Yes, 64
    // Onhook and 128 Offhook; with all four set, 128 wins over 64 and 32 over 16. Kind 12 has no
    // words and blanks the time as well.
    const Case cases[] = {
        {1, "", "18:30 BBS Reset " + Blanks(20) + both},
        {0, "", "18:30 No Event " + Blanks(21) + both},
        {2, "", "18:30 Exit BBS " + Blanks(21) + both},
        {3 | 32, "DOOR1", "18:30 Online Door DOOR1 " + Blanks(12) + "  -    " + "  Yes  "},
        {4, "5", "18:30 Cd Start Track:5 " + Blanks(13) + both},
        {5, "", "18:30 Cd Stop" + Blanks(23) + both},
        {6 | 32, "NEWS", "18:30 Type NEWS " + Blanks(20) + "  -    " + "  Yes  "},
        {7 | 16, "BACKUP", "18:30 Offline Door BACKUP " + Blanks(10) + "  -    " + "  No   "},
        {8 | 128, "3", "18:30 Beep 3 " + Blanks(23) + "Offhook" + "  Both "},
        {9 | 32 | 64, "", "18:30 Forced Logoff " + Blanks(16) + "Onhook " + "  Yes  "},
        {9 | 128 | 64 | 32 | 16, "", "18:30 Forced Logoff " + Blanks(16) + "Offhook" + "  Yes  "},
        {12, "", Blanks(36) + both},
        // A long parameter is cut with the rest at 36.
        {3, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "18:30 Online Door ABCDEFGHIJKLMNOPQR" + both},
    };
    Start();
    // All three fields are set on each pass, so nothing stays from the case before and one Start
    // serves them all.
    for (const Case& c : cases) {
        DoorState().NextEvent.Time = "18:30";
        DoorState().NextEvent.Kind = uint8_t(c.kind);
        DoorState().NextEvent.Param = c.param;
        ASSERT_EQ(c.text.size(), 50u) << c.kind;
        EXPECT_EQ(EventText().str(), c.text) << c.kind;
    }
}

TEST_F(StatusLineTest, StartUpEventOnPageThree) {
    Start();
    EXPECT_EQ(EventText().str(), "00:00 BBS Reset " + Blanks(20) + "  -    " + " " + " Both ");
    // The label takes 12 of the 40 columns and leaves 28 for the text. The hook and on-line parts
    // begin at its column 37, so they do not show on this page.
    EXPECT_EQ(PageRow(3).substr(40), " Next event:00:00 BBS Reset " + Blanks(12));
}

}  // namespace
