// Split-screen chat: each speaker's window, its wrap and scroll, the names,
// the few sysop keys it knows, and its start and end.
#include "kit/sysop/split_chat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/output/output.h"
#include "kit/wait/key_wait.h"
#include "kit/wait/status_line.h"
#include "pc/timer/timer.h"
#include "tests/kit/chat_fixture.h"

namespace {

const std::string FrameTop(79, '-');
const std::string FrameRule(79, '=');

class SplitChatTest : public ChatTest {
  protected:
    void SetUp() override {
        ChatTest::SetUp();
        // The frame sets the geometry the tests count on: rules on rows 11 and 22 leave rows 2 to
        // 10, nine rows, for the sysop and rows 12 to 21, ten rows, for the caller.
        tree.WriteTextFile(
            std::string(fixture::BbsTree::TextDir) + "\\SPLIT.ANS",
            {"@CLS@" + FrameTop, Ansi("[11;1H") + FrameRule, Ansi("[22;1H") + FrameRule});
        // The end of the chat clears the screen, so the picture from before that is kept for
        // KeptRow and KeptAttr.
        Watch().keepScreen = true;
    }
    // Both sides type, one key each a turn, the sysop's first; the sysop's
    // ESC comes when both are done.
    void Chat2(const std::string& sysop, const std::string& caller) {
        CallerTypes(caller);
        size_t turns = std::max(sysop.size(), caller.size());
        // A shorter sysop text is padded with pauses so that ESC cannot cut the caller off: 8 keys
        // against the caller's 11 give 3 pauses. When the sysop types more, the count is 0.
        crt::PushKeys(sysop + Pause(turns - sysop.size()) + "\x1b");
        EXPECT_EQ(Chat([] { SplitChat(); }), std::nullopt);
    }
    static std::string Lines(int n, char c) {
        std::string keys;
        for (int i = 1; i <= n; ++i)
            keys += std::string(1, c) + std::to_string(i) + "\r";
        return keys;
    }
    // Rows first to last of the kept screen.
    static std::vector<std::string> Rows(int first, int last) {
        std::vector<std::string> rows;
        for (int row = first; row <= last; ++row)
            rows.push_back(KeptRow(row));
        return rows;
    }
    // What the caller was sent up to the end's clear of the screen.
    static std::string SentBeforeEnd() {
        std::string sent = Sent();
        // Cutting at the last clear drops what the end sends. Sent also empties its record, so
        // call this once per chat.
        return sent.substr(0, sent.rfind(Ansi("[2J")));
    }
};

TEST_F(SplitChatTest, FrameNamesAndFirstLines) {
    DoorInfo.UserName = "Carla Caller with a long name";
    Chat2("hi there", "hello sysop");
    EXPECT_EQ(KeptRow(1), FrameTop);
    EXPECT_EQ(KeptRow(2), " hi there");
    // A name takes 13 columns, 60 to 72, over the rule: "Sam Sysop" is padded with four blanks and
    // the caller's longer name is cut to "Carla Caller ".
    EXPECT_EQ(KeptRow(11), FrameRule.substr(0, 59) + "Sam Sysop    " + FrameRule.substr(72));
    EXPECT_EQ(KeptRow(12), " hello sysop");
    EXPECT_EQ(KeptRow(22), FrameRule.substr(0, 59) + "Carla Caller " + FrameRule.substr(72));
    EXPECT_EQ(KeptAttr(2, 2), 0x0E);
    EXPECT_EQ(KeptAttr(2, 12), 0x0B);
}

// Whoever typed last, each key lands in its speaker's window.
TEST_F(SplitChatTest, WindowsNeverMix) {
    Chat2(Lines(8, 's') + "sx", Lines(9, 'c') + "cy");
    std::vector<std::string> sysop = {" s1", " s2", " s3", " s4", " s5",
                                      " s6", " s7", " s8", " sx"};
    std::vector<std::string> caller = {" c1", " c2", " c3", " c4", " c5",
                                       " c6", " c7", " c8", " c9", " cy"};
    EXPECT_EQ(Rows(2, 10), sysop);
    EXPECT_EQ(Rows(12, 21), caller);
}

TEST_F(SplitChatTest, SysopWindowScrollsAfterItsNinthLineEnd) {
    Chat2(Lines(9, 's') + "next", "");
    // The scroll is not by one row: the last two lines are printed again at the top and typing
    // goes on in the third row, with the rest blank.
    std::vector<std::string> rows = {" s8", " s9", " next", "", "", "", "", "", ""};
    EXPECT_EQ(Rows(2, 10), rows);
    EXPECT_EQ(KeptRow(11).substr(0, 59), FrameRule.substr(0, 59));
    EXPECT_EQ(KeptAttr(2, 2), 0x0E);
}

TEST_F(SplitChatTest, CallerWindowScrollsAfterItsTenthLineEnd) {
    Chat2("", Lines(9, 'c'));
    EXPECT_EQ(KeptRow(20), " c9");
    EXPECT_EQ(KeptRow(21), "");
    Chat2("", Lines(10, 'c') + "next");
    std::vector<std::string> rows = {" c9", " c10", " next", "", "", "", "", "", "", ""};
    EXPECT_EQ(Rows(12, 21), rows);
}

TEST_F(SplitChatTest, WordWrap) {
    struct Case {
        std::string name;
        std::string typed;
        std::string row2, row3;
    };
    const std::string a70(70, 'a');
    const std::vector<Case> cases = {
        {"a word crossing column 78 moves whole", a70 + " bcdefghij", " " + a70, " bcdefghij"},
        {"a blank at column 79 starts the next row", std::string(77, 'a') + " c",
         " " + std::string(77, 'a'), "  c"},
        {"one long word goes on in the next row", std::string(79, 'x'), " " + std::string(77, 'x'),
         " xx"},
        // Past the window's last row: the scroll keeps the line before and
        // the wrapped line at the top, and the moved word goes below them.
        {"a wrap on the last row scrolls", Lines(8, 's') + a70 + " bcdefghij", " s8", " " + a70},
    };
    for (const Case& c : cases) {
        Chat2(c.typed, "");
        EXPECT_EQ(KeptRow(2), c.row2) << c.name;
        EXPECT_EQ(KeptRow(3), c.row3) << c.name;
    }
}

// The line a window keeps loses the rubbed-out character too: it shows when
// the window scrolls and prints its last two lines again.
TEST_F(SplitChatTest, Backspace) {
    Chat2("\b\bab\bc", "\bxy\b\bz");
    EXPECT_EQ(KeptRow(2), " ac");
    EXPECT_EQ(KeptRow(12), " z");
    // Seven lines, "ac" and "s9" make nine line ends, so the sysop's window scrolls and prints
    // "ac" from the kept line; the caller's does the same at its tenth.
    Chat2(Lines(7, 's') + "ab\bc\rs9\r", Lines(8, 'c') + "ab\bc\rc10\r");
    EXPECT_EQ(KeptRow(2), " ac");
    EXPECT_EQ(KeptRow(3), " s9");
    EXPECT_EQ(KeptRow(12), " ac");
    EXPECT_EQ(KeptRow(13), " c10");
}

TEST_F(SplitChatTest, AfterTheCallersEnterTheCursorWaitsForTheSysop) {
    // The two \x01 keys use up the caller's first turns, so that the Enter comes after the sysop's
    // "abc". The cursor must then go to column 5 of row 2, behind "abc" in columns 2 to 4.
    CallerTypes("\x01\x01x\r");
    crt::PushKeys("abc" + Pause(1) + "\x1b");
    Sent();
    EXPECT_EQ(Chat([] { SplitChat(); }), std::nullopt);
    std::string sent = SentBeforeEnd();
    std::string last = Ansi("[2;5H");
    EXPECT_EQ(sent.substr(sent.size() - last.size()), last);
}

// Typed text is shown as typed, also when it moves down or a window scrolls.
TEST_F(SplitChatTest, TypedCodesNeverAct) {
    StartCapture();
    // The wrap moves "@CLS" down; the scroll prints "x @CLS@" again.
    Chat2("", std::string(72, 'a') + " @CLS@\r" + Lines(7, 'c') + "x @CLS@\rc10");
    EXPECT_EQ(Rows(12, 14), (std::vector<std::string>{" c7", " x @CLS@", " c10"}));
    std::string sent = Shown(SentBeforeEnd());
    // The search starts at 10 to pass over the clear that the frame's own @CLS@ sends at the
    // start.
    EXPECT_EQ(sent.find(Ansi("[2J"), 10), std::string::npos);
    EXPECT_NE(sent.find("@CLS@"), std::string::npos);
    EXPECT_NE(Captured().find("@CLS@"), std::string::npos);
}

TEST_F(SplitChatTest, TypedNamesNeverAct) {
    // The caller's name comes from the caller's record; the sysop's is the board's.
    DoorInfo.UserName = "@CLS@Carla";
    BbsConfig.SysopName = "@X0CSam";
    // "@HANGUP@" moves down on a wrap and comes back in a scroll.
    Chat2("", std::string(68, 'a') + " @HANGUP@xy\r" + Lines(7, 'c') + "@PAUSE@\r" + "c10");
    EXPECT_EQ(Rows(12, 14), (std::vector<std::string>{" c7", " @PAUSE@", " c10"}));
    EXPECT_EQ(ScriptedFossil::dtr, true);
    EXPECT_EQ(KeptRow(22).substr(59, 13), "@CLS@Carla   ");
    // In the sysop's name the code does act: "@X0C" vanishes from the row and gives the name
    // attribute 0x0C.
    EXPECT_EQ(KeptRow(11).substr(59, 4), "Sam ");
    EXPECT_EQ(KeptAttr(60, 11), 0x0C);
    std::string sent = Shown(SentBeforeEnd());
    EXPECT_NE(sent.find("@HANGUP@"), std::string::npos);
    EXPECT_EQ(sent.find("More?"), std::string::npos);
}

TEST_F(SplitChatTest, OnlyItsOwnSysopKeys) {
    StartCapture();
    DoorInfo.CaptureOn = 0;
    dos::CloseText(CaptureFile);
    // Alt-H, F2 and PgUp do nothing here; Alt-Q captures 'q' alone.
    int32_t allowed = DoorState().TimeAllowed;
    // 'h' is typed before the first Alt-Q (16) and 'q' between the two, so the capture file must
    // hold the one and not the other.
    crt::PushKeys(Extended(35) + Extended(60) + Extended(73) + "h" + Extended(16) + "q" +
                  Extended(16) + "\x1b");
    EXPECT_EQ(Chat([] { SplitChat(); }), std::nullopt);
    EXPECT_EQ(DoorState().TimeAllowed, allowed);
    EXPECT_EQ(DoorInfo.CaptureOn, 0);
    std::string captured = tree.ReadFile(std::string(fixture::BbsTree::DataDirPath) + "\\VELCAP.1");
    EXPECT_NE(captured.find('q'), std::string::npos);
    EXPECT_EQ(captured.find('h'), std::string::npos);
}

TEST_F(SplitChatTest, AltRAndAltVShowTheFrameAgain) {
    SetString(73, "Wait");
    SetString(74, "Here");
    // "NOSUCH", its Enter and "k" are used up on the way back to the frame, so "z" alone lands in
    // the sysop's window.
    crt::PushKeys(Extended(19) + Extended(47) + "NOSUCH\r" + "k" + "z\x1b");
    EXPECT_EQ(Chat([] { SplitChat(); }), std::nullopt);
    std::string sent = Shown(Sent());
    EXPECT_EQ(CountOf(sent, FrameTop), 3u);
    EXPECT_EQ(CountOf(sent, "Sam Sysop"), 3u);
    EXPECT_EQ(KeptRow(2), " z");
}

TEST_F(SplitChatTest, F1EndsItWithAClearScreen) {
    NodeNumber = 1;
    BbsConfig.NodeFileDir = fixture::BbsTree::NodeDir;
    timer::UseFakeClock(1996, 3, 7, 10, 0, 30);
    DoorInfo.LogonTime = "10:00:00";
    DoorInfo.ChatRequest = 1;
    DoorInfo.Language = 0;
    // The caller's key moves the clock 280 seconds, from 10:00:30 to 10:05:10. The chat time is
    // expected as 300, five whole minutes, not as 280.
    Watch().onCallerKey = [](size_t) { timer::AdvanceFakeClock(280 * 1000); };
    CallerTypes("x");
    // The pause gives the caller's 'x' its turn, and with it the clock's jump, before F1 (59) ends
    // the chat.
    crt::PushKeys(Pause(1) + Extended(59));
    EXPECT_EQ(Chat([] { SplitChat(); }), std::nullopt);
    EXPECT_EQ(ScreenRow(1), "");
    EXPECT_EQ(ScreenRow(12), "");
    std::string sent = Sent();
    EXPECT_EQ(sent.substr(sent.rfind(Ansi("[2J"))).find("x"), std::string::npos);
    EXPECT_EQ(DoorInfo.ChatSeconds, 300);
    EXPECT_EQ(DoorInfo.LongestChat, 300);
    EXPECT_EQ(DoorInfo.ChatRequest, 0);
    EXPECT_EQ(DoorInfo.Language, 1);
    EXPECT_EQ(DoorState().PagingOn, 1);
    EXPECT_EQ(LogFile(),
              "10:00:30  Sysop started splitchat.\r\n10:05:10  Sysop ended splitchat.\r\n");
    fixture::Record node = fixture::ReadRecordBytes(
        tree.ReadFile(std::string(fixture::BbsTree::NodeDir) + "\\NODE.1"));
    EXPECT_EQ(node.Byte(fixture::node::Status), 17);
}

TEST_F(SplitChatTest, F3StartsItFromAnyKeyWait) {
    crt::PushKeys(Extended(61) + "s\x1b");
    // The chat runs inside WaitKey, which returns 13 once ESC has ended it, so the code waiting
    // for a key sees an Enter.
    EXPECT_EQ(Chat([] { EXPECT_EQ(WaitKey(), 13); }), std::nullopt);
    EXPECT_EQ(KeptRow(2), " s");
}

// The windows stand in the door's window as on the caller's screen, whether
// the status line is shown or not and at 50 rows.
TEST_F(SplitChatTest, WindowsWithTheStatusLineAndAt50Rows) {
    struct Case {
        std::string name;
        bool statusLine;
        int rows;
        int offset;  // screen rows above the door's window
    };
    const std::vector<Case> cases = {
        {"status line off", false, 25, 0},
        {"status line on", true, 25, 2},
        {"50 rows", true, 50, 2},
        {"50 rows without status line", false, 50, 0},
    };
    for (const Case& c : cases) {
        DoorInfo.StatusLineOn = c.statusLine;
        BbsConfig.Lines25 = c.rows == 25;
        BbsConfig.Lines50 = c.rows == 50;
        DoorState().ScreenLines = static_cast<uint8_t>(c.rows);
        crt::TextMode(3, c.rows == 50);
        // With the status line on, the window starts at row 3, so the frame's row 2 is screen row
        // 4 and the sysop's rule is on 13. At 50 rows the chat's windows do not grow; the same
        // rows are expected.
        crt::Window(1, c.statusLine ? 3 : 1, 80, c.rows);
        if (c.statusLine) DrawStatusLine();
        // Both windows scroll once, so their first rows hold s8 and c9 and the last text stands in
        // the third: rows 4 and 14 before the offset is added.
        Chat2(Lines(9, 's') + "sysop", Lines(10, 'c') + "caller");
        EXPECT_EQ(crt::ScreenRows(), c.rows) << c.name;
        EXPECT_EQ(KeptRow(1 + c.offset), FrameTop) << c.name;
        EXPECT_EQ(KeptRow(2 + c.offset), " s8") << c.name;
        EXPECT_EQ(KeptRow(4 + c.offset), " sysop") << c.name;
        EXPECT_EQ(KeptRow(11 + c.offset).substr(59, 9), "Sam Sysop") << c.name;
        EXPECT_EQ(KeptRow(14 + c.offset), " caller") << c.name;
        EXPECT_EQ(KeptRow(22 + c.offset).substr(59, 12), "Carla Caller") << c.name;
        if (c.statusLine) {
            EXPECT_EQ(KeptRow(1).substr(0, 5), " User") << c.name;
        }
    }
}

}  // namespace
