// Text file display: which file is chosen, how it is shown, stops and paging.
#include "kit/output/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/lifecycle/startup.h"
#include "kit/records/records.h"
#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "tests/kit/fossil_driver_fake.h"
#include "tests/support/kit_test.h"

namespace {

namespace door = fixture::door;

// Checks which file a display name resolves to and what then reaches the screen or the caller.
// Each test puts files in the emulated tree, sets the shared DoorInfo and DoorState records, calls
// a chooser or show function, and reads the result back through Screen or the bytes the fake
// FOSSIL driver collected. Configuration and door file changes have to come before Start, which
// writes both out and starts the door; the records are set after it.
constexpr const char* Text = "C:\\VELDAN\\TEXT\\";

std::string In(const std::string& name) {
    return Text + name;
}

class TextFileTest : public KitTest {
  protected:
    void Start() {
        tree.WriteConfig();
        tree.WriteDoorInfo();
        SetParams({"1"});
        StartDoor();
    }
    // Everything on the local screen, rows joined by "|", blank rows left out.
    std::string Screen() {
        std::string all;
        for (int row = 1; row <= crt::ScreenRows(); ++row) {
            std::string text = ScreenRow(row);
            if (!text.empty()) all += text + "|";
        }
        return all;
    }
};

TEST_F(TextFileTest, ChoosesByExtensionEmulationAndGroup) {
    struct Case {
        std::vector<std::string> present;
        const char* emulation;
        const char* access;
        std::string path;
        std::string text;  // what ShowTextFile opens
        std::string raw;   // what ShowRawFile opens
    };
    // PCB wins over the emulation's extension, and an extension already in the name stays. For a
    // name ending in ALL, ShowTextFile prefers the access group's file: NEWSALL with group B gives
    // NEWSB.ANS if present. ShowRawFile takes the group's file only when no NEWSALL file exists,
    // and even NEWSALL.ASC keeps it on NEWSALL.ANS. Lower case "newsall" matches too, and the dot
    // in directory V.D is not taken for an extension.
    const Case cases[] = {
        {{"CHATSTAR.PCB", "CHATSTAR.ANS"},
         "ANS",
         "A",
         In("CHATSTAR"),
         In("CHATSTAR.PCB"),
         In("CHATSTAR.PCB")},
        {{"CHATSTAR.ANS"}, "ASC", "A", In("CHATSTAR"), In("CHATSTAR.ASC"), In("CHATSTAR.ASC")},
        {{"NEWSB.ANS", "NEWSALL.ANS"},
         "ANS",
         "B",
         In("NEWSALL"),
         In("NEWSB.ANS"),
         In("NEWSALL.ANS")},
        {{"NEWSB.ANS"}, "ANS", "B", In("NEWSALL"), In("NEWSB.ANS"), In("NEWSB.ANS")},
        {{"NEWSALL.ASC"}, "ANS", "B", In("NEWSALL"), In("NEWSALL.ANS"), In("NEWSALL.ANS")},
        {{"NEWSB.PCB", "NEWSALL.ASC"},
         "ANS",
         "B",
         In("newsall"),
         In("newsB.PCB"),
         In("newsall.ANS")},
        {{}, "ANS", "B", In("NEWSALL"), In("NEWSALL.ANS"), In("NEWSB.ANS")},
        {{"README.TXT"}, "ANS", "A", In("README.TXT"), In("README.TXT"), In("README.TXT")},
        {{}, "ASC", "A", "C:\\V.D\\NEWS", "C:\\V.D\\NEWS.ASC", "C:\\V.D\\NEWS.ASC"},
    };
    Start();
    for (const Case& c : cases) {
        // Files left by an earlier case would change the choice, so a name added to any case's
        // list belongs here too.
        for (const char* name : {"CHATSTAR.PCB", "CHATSTAR.ANS", "NEWSB.ANS", "NEWSB.PCB",
                                 "NEWSALL.ANS", "NEWSALL.ASC", "README.TXT"})
            tree.Remove(In(name));
        for (const std::string& name : c.present)
            tree.WriteTextFile(In(name), {"x"});
        DoorInfo.Emulation = c.emulation;
        DoorInfo.ConfAccess = c.access;
        // The expected path may name a file that does not exist; choosing does not promise that
        // opening will work.
        EXPECT_EQ(ChooseTextFile(c.path).str(), c.text) << c.path;
        EXPECT_EQ(ChooseRawFile(c.path).str(), c.raw) << c.path;
    }
}

TEST_F(TextFileTest, MissingFileShowsNothingAndSwitchesPagingOn) {
    Start();
    // Only the ANS form exists while the caller has ASC, so this also shows that there is no
    // fallback to the other form.
    tree.WriteTextFile(In("CHATSTAR.ANS"), {"ANSI form"});
    DoorInfo.Emulation = "ASC";
    DoorState().PagingOn = 0;
    DoorState().PageLines = 9;
    std::string before = Screen();
    EXPECT_FALSE(ShowTextFile(In("CHATSTAR")));
    EXPECT_EQ(Screen(), before);
    EXPECT_EQ(DoorState().PagingOn, 1);
    EXPECT_EQ(DoorState().PageLines, 1);

    // Off again, so that the next check can't pass on what the first call left.
    DoorState().PagingOn = 0;
    EXPECT_FALSE(ShowRawFile(In("CHATSTAR")));
    EXPECT_EQ(DoorState().PagingOn, 1);
}

TEST_F(TextFileTest, ShowsLinesThroughThePipeline) {
    Start();
    crt::ClrScr();
    tree.WriteFile(In("HELLO.ANS"), "@X0FFirst line\r\nSecond\r\nLast");
    EXPECT_TRUE(ShowTextFile(In("HELLO")));
    EXPECT_EQ(Screen(), "First line|Second|Last|");
    // The last line has no line end of its own.
    EXPECT_EQ(crt::WhereX(), 5);
}

TEST_F(TextFileTest, CtrlZEndsTheFile) {
    Start();
    crt::ClrScr();
    // The hex escape ends at the H because that is no hex digit; a word starting with a to f would
    // be swallowed into it.
    tree.WriteFile(In("Z.ANS"), "Before\r\nAfter\x1aHidden\r\nGone");
    ShowTextFile(In("Z"));
    EXPECT_EQ(Screen(), "Before|After|");
}

TEST_F(TextFileTest, LineFeedsAloneAreDropped) {
    Start();
    crt::ClrScr();
    tree.WriteFile(In("LF.ANS"), "one\ntwo\nthree");
    ShowTextFile(In("LF"));
    EXPECT_EQ(Screen(), "onetwothree|");
}

TEST_F(TextFileTest, FileShowOffShowsNothing) {
    Start();
    crt::ClrScr();
    tree.WriteTextFile(In("NEWS.ANS"), {"a", "b"});
    DoorState().FileShowOff = 1;
    DoorState().PagingOn = 0;
    // True here means only that the file was not missing, not that anything was displayed.
    EXPECT_TRUE(ShowTextFile(In("NEWS")));
    EXPECT_TRUE(ShowRawFile(In("NEWS")));
    EXPECT_EQ(Screen(), "");
    EXPECT_EQ(DoorState().PagingOn, 1);
}

TEST_F(TextFileTest, StopRequestEndsAfterTheCurrentLine) {
    Start();
    crt::ClrScr();
    tree.WriteTextFile(In("LONG.ANS"), {"l1", "l2", "l3"});
    tree.WriteTextFile(In("RAW.ANS"), {"r1", "r2", "r3"});
    DoorState().StopRequest = 1;
    ShowTextFile(In("LONG"));
    EXPECT_EQ(DoorState().StopRequest, 0);
    // The first call used up the request, so the raw display needs its own.
    DoorState().StopRequest = 1;
    ShowRawFile(In("RAW"));
    EXPECT_EQ(DoorState().StopRequest, 0);
    EXPECT_EQ(Screen(), "l1|r1|");
}

TEST_F(TextFileTest, NoAtThePagePromptStopsTheFile) {
    tree.door.SetByte(door::UserLines, 3);
    Start();
    crt::ClrScr();
    std::vector<std::string> lines;
    for (int i = 1; i <= 10; ++i)
        lines.push_back("line " + std::to_string(i));
    tree.WriteTextFile(In("MANY.ANS"), lines);
    DoorState().PagingOn = 1;
    DoorState().PageLines = 1;
    // Queued ahead because the prompt reads its answer inside ShowTextFile.
    crt::PushKeys("N\r");
    ShowTextFile(In("MANY"));
    std::string shown = Screen();
    EXPECT_NE(shown.find("line 2|"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("line 3"), std::string::npos) << shown;
    EXPECT_EQ(DoorState().StopRequest, 0);
    EXPECT_EQ(DoorState().PagingOn, 1);
}

TEST_F(TextFileTest, RawLinesGoOutUnexpandedAndCut) {
    Start();
    crt::ClrScr();
    // The 45 bytes past the cut must be skipped up to the line end, or they would show up before
    // "next". The colour code stays as plain text, whereas ShowTextFile acts on it.
    tree.WriteFile(In("RAW.ANS"), "@X0Fplain\r\n" + std::string(300, 'w') + "\r\nnext\r\n");
    EXPECT_TRUE(ShowRawFile(In("RAW")));
    std::string shown = Screen();
    // 255 of the 300: three full rows and 15 more; the rest of the line is skipped.
    EXPECT_EQ(shown, "@X0Fplain|" + std::string(80, 'w') + "|" + std::string(80, 'w') + "|" +
                         std::string(80, 'w') + "|" + std::string(15, 'w') + "|next|");
}

// A caller on a FOSSIL port sees what the display sends.
class TextFileCallerTest : public TextFileTest {
  protected:
    void SetUp() override {
        TextFileTest::SetUp();
        FakeFossil::Install();
        // The port settings go into the configuration before Start writes it out.
        tree.config.SetLe32(fixture::config::ComSpeed, 38400);
        tree.config.SetByte(fixture::config::ComDriver, 1);
        tree.config.SetByte(fixture::config::ComPort, 1);
        Start();
        // Drops whatever startup sent, so tests can compare the whole output exactly.
        FakeFossil::sent.clear();
    }
    void TearDown() override {
        // Unhooks the FOSSIL interrupt so that the fake does not answer after this test.
        bus::SetSoftInt(0x14, nullptr);
        TextFileTest::TearDown();
    }
};

TEST_F(TextFileCallerTest, EscapeSequencesReachTheCallerWhole) {
    const std::string art = "\x1b[1;33mStar\x1b[0m \x1b[5;1HBottom\x1b[K";
    tree.WriteFile(In("ART.ANS"), art + "\r\nEnd");
    ShowTextFile(In("ART"));
    // Exact equality also shows that no line end is added after "End".
    EXPECT_EQ(FakeFossil::sent, art + "\r\nEnd");
}

TEST_F(TextFileCallerTest, LineFeedFileGoesOutInChunksWithoutLineEnds) {
    std::string text;
    // Without line feeds this makes 10 * 6 + 50 * 7 = 410 bytes, more than one 255-byte piece
    // holds, so the text has to cross a chunk boundary.
    for (int i = 0; i < 60; ++i)
        text += "word " + std::to_string(i) + "\n";
    tree.WriteFile(In("LF.ANS"), text);
    ShowTextFile(In("LF"));
    std::string expected;
    for (int i = 0; i < 60; ++i)
        expected += "word " + std::to_string(i);
    // A byte lost or doubled where chunks meet, or a line end put between them, would break this
    // match.
    EXPECT_EQ(FakeFossil::sent, expected);
}

}  // namespace
