// The MCI name table: each of the 48 names with its value, its recorded
// length (seen through a width suffix) and its capture-pass form; the order
// that puts longer names first; the argument forms of GOTOXY: and MCI; the
// codes that act.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/filtrace.h"
#include "kit/output/mci.h"
#include "kit/output/output.h"
#include "pc/timer/timer.h"
#include "tests/kit/output_fixture.h"

namespace {

// Joins the three parts, so the tests here don't depend on where a long expansion is split.
std::string Expand(const Str255& text, MciPass pass) {
    Str255 a, b, c;
    ExpandMci(text, a, b, c, pass);
    return a.str() + b.str() + c.str();
}

class MciVariablesTest : public DisplayTest {
  protected:
    // The base class sets up first, so the values given here stand over its own. The files written
    // below belong to node 1 and access "A": the last test removes them as CONFCFG.1, CONFDATA.1
    // and A.NFO. The underscore in "Main_Board" is shown as a blank by @CONFNAME@.
    void SetUp() override {
        DisplayTest::SetUp();
        BbsConfig.SystemDir = fixture::BbsTree::SystemDirPath;
        BbsConfig.ConfInfoDir = fixture::BbsTree::ConfDir;
        BbsConfig.ProtocolNames[0] = "Zmodem";
        DoorInfo.ConfAccess = "A";
        NodeNumber = 1;
        tree.WriteConfCfg({
            fixture::ConferenceLine(1, "Main_Board", "C:\\CONF\\MAIN"),
            fixture::ConferenceLine(7, "Files", "C:\\CONF\\FILES"),
        });
        // The order matters: @CONFNUM@ by list gives the place counted from 0. Conference 263 is
        // looked up by its low byte, 7, and found at place 2; conference 9 isn't listed and gives
        // -1.
        tree.WriteConfList("A", {"CONFERENCE 5", "CONFERENCE 0", "CONFERENCE 7"});
        // The highest path number stands in the middle, so @LASTDIR@ must answer 4 by taking the
        // largest, not the last line, which would give 2.
        tree.WriteConfData("C:\\CONF\\MAIN",
                           {"CONF_FILEPATH 1", "CONF_FILEPATH 4", "CONF_FILEPATH 2"});
        // With no CONF_FILEPATH line, @LASTDIR@ answers 0.
        tree.WriteConfData("C:\\CONF\\FILES", {"CONF_NAME Files"});
    }
};

// Codes such as @PAUSEOFF@ and @MCI1@ put nothing and leave this length alone, so a suffix of 60
// after them still adds only 59 blanks.
constexpr int Unchanged = 1;  // the recorded length a text starts with

// One code with the settings it needs. The settings stay in force for the rows after it, so a row
// may set just what changes, and moving or removing a row can alter the results of later ones.
struct Row {
    std::function<void()> fields;
    const char* text;
    std::string live;
    std::string capture;  // "=" when the same as live
    // The length a width suffix counts with, which need not be that of the value: @ENTER@ puts two
    // characters but records 5, and @DELAY@ puts none and also records 5.
    int recorded;
    // True when the live pass takes the waiting key.
    bool prompts = false;
};

// Runs each row three times: live, capture, and live again with a width suffix. The suffix is the
// only way the recorded length shows from outside.
TEST_F(MciVariablesTest, EveryNameWithItsValueRecordedLengthAndCaptureForm) {
    const std::string Esc = "\x1b";
    const std::vector<Row> rows = {
        {[] { DoorInfo.BaudText = "38400 BPS"; }, "@BAUDSTR@", "38400 BPS", "=", 9},
        {[] { BbsConfig.BoardName = "Veldan Demo"; }, "@BOARDNAME@", "Veldan Demo", "=", 11},
        // BYTESAVAIL: the four branches, and halves to the even neighbour.
        {[] {
             // Ratio times uploads less downloads: 3 * 1000 - 2500 = 500. In the next row 3500
             // downloads would leave -500, which is shown as 0, and after that a top of 200 caps
             // the 500.
             DoorInfo.RatioType = 0, DoorInfo.Ratio = 3, DoorInfo.UploadBytes = 1000;
             DoorInfo.DownloadBytes = 2500, DoorInfo.BytesAvailTop = 100000;
         },
         "@BYTESAVAIL@", "500", "=", 3},
        {[] { DoorInfo.DownloadBytes = 3500; }, "@BYTESAVAIL@", "0", "=", 1},
        {[] { DoorInfo.DownloadBytes = 2500, DoorInfo.BytesAvailTop = 200; }, "@BYTESAVAIL@", "200",
         "=", 3},
        {[] {
             // A ratio of 1 and no downloads pass the upload figure straight through, so the
             // rounding shows: 1000.5 goes down to 1000, while 1001.5 goes up to 1002.
             DoorInfo.Ratio = 1, DoorInfo.UploadBytes = 1000.5, DoorInfo.DownloadBytes = 0;
             DoorInfo.BytesAvailTop = 100000;
         },
         "@BYTESAVAIL@", "1000", "=", 4},
        {[] { DoorInfo.UploadBytes = 1001.5; }, "@BYTESAVAIL@", "1002", "=", 4},
        {[] { DoorInfo.UploadBytes = 1001.25; }, "@BYTESAVAIL@", "1001", "=", 4},
        {[] { DoorInfo.UploadBytes = 2147483647.0, DoorInfo.BytesAvailTop = 2147483647; },
         "@BYTESAVAIL@", "2147483647", "=", 10},
        {[] {
             // Ratio type 4 leaves uploads and downloads out and takes the used bytes from the
             // top: 5000 - 1200 = 3800. This branch has no floor at zero, so 5100 used gives -100.
             DoorInfo.RatioType = 4, DoorInfo.BytesAvailTop = 5000;
             DoorInfo.BytesAvailUsed = 1200;
         },
         "@BYTESAVAIL@", "3800", "=", 4},
        {[] { DoorInfo.BytesAvailUsed = 5100; }, "@BYTESAVAIL@", "-100", "=", 4},
        {[] { DoorInfo.Calls = 1234; }, "@CALLS@", "1234", "=", 4},
        {[] { DoorInfo.Computer = "486DX"; }, "@COMPUTER@", "486DX", "=", 5},
        // CONFNUM: the number's low 16 bits, or the place in the caller's list.
        {[] { BbsConfig.ConfNumByList = 0, DoorInfo.ConfNumber = 65538; }, "@CONFNUM@", "2", "=",
         1},
        {[] { DoorInfo.ConfNumber = 40000; }, "@CONFNUM@", "-25536", "=", 6},
        {[] { BbsConfig.ConfNumByList = 1, DoorInfo.ConfNumber = 263; }, "@CONFNUM@", "2", "=", 1},
        {[] { DoorInfo.ConfNumber = 9; }, "@CONFNUM@", "-1", "=", 2},
        {[] { DoorInfo.ConfNumber = 257; }, "@CONFNAME@", "Main Board", "=", 10},
        {[] { DoorInfo.ConfNumber = 3; }, "@CONFNAME@", "", "=", 0},
        {[] { DoorInfo.CpsDown = 1650; }, "@CPSDOWN@", "1650", "=", 4},
        {[] { DoorInfo.CpsUp = 1700; }, "@CPSUP@", "1700", "=", 4},
        {[] {}, "@LEFT@", Esc + "[1D", "=", 4},
        {[] {}, "@RIGHT@", Esc + "[1C", "=", 4},
        {[] { DoorInfo.RealName = "John Q Doe"; }, "@REALNAME@", "John Q Doe", "=", 10},
        {[] { DoorInfo.UserLocation = "Springfield"; }, "@LOCATION@", "Springfield", "=", 11},
        {[] { DoorInfo.Phone = "555-0100"; }, "@PHONE@", "555-0100", "=", 8},
        {[] { DoorInfo.Who1 = 1; }, "@WHO1@", "YES", "=", 3},
        {[] { DoorInfo.Who1 = 0; }, "@WHO1@", "NO ", "=", 3},
        {[] { DoorInfo.ConfNumber = 1; }, "@LASTDIR@", "4", "=", 1},
        {[] { DoorInfo.ConfNumber = 7; }, "@LASTDIR@", "0", "=", 1},
        {[] { BbsConfig.SysopName = "Sam Sysop"; }, "@SYSOP@", "Sam Sysop", "=", 9},
        {[] { BbsConfig.ComSpeed = 0; }, "@HANGUP@", "", "@HANGUP@", 0},
        {[] { BbsConfig.BoardLocation = "Shelbyville"; }, "@LOCATED@", "Shelbyville", "=", 11},
        {[] { DoorInfo.UserName = "JOHN DOE"; }, "@USERNAME@", "JOHN DOE", "=", 8},
        {[] { DoorInfo.SentBy = "The BBS"; }, "@SENTBY@", "The BBS", "=", 7},
        {[] {}, "@NAME@", "JOHN DOE", "=", 8},
        {[] { DoorInfo.OnlineBaud = "14400"; }, "@ONLINEBAUD@", "14400", "=", 5},
        {[] { DoorInfo.Node = 7; }, "@NODE@", "7", "=", 1},
        {[] { DoorInfo.NetName = "jdoe"; }, "@NETNAME@", "jdoe", "=", 4},
        {[] {}, "@ENTER@", "\r\n", "=", 5},
        {[] { DoorInfo.TimeLeft = 3599; }, "@TIMELEFT@", "59", "=", 2},
        {[] { DoorInfo.TimeLeft = 600; }, "@TIMELEFT@", "10", "=", 2},
        {[] {}, "@TIME@", "12:00:00", "=", 8},
        {[] {}, "@DATE@", "03-07-96", "=", 8},
        {[] {}, "@DELAY@", "", "=", 5},
        {[] { DoorInfo.Protocol = 0; }, "@PROTOCOL@", "None", "=", 4},
        {[] { DoorInfo.Protocol = 1; }, "@PROTOCOL@", "Zmodem", "=", 6},
        {[] { DoorInfo.Protocol = 21; }, "@PROTOCOL@", "", "=", 0},  // past the 20 entries
        {[] {}, "@PAUSEOFF@", "", "=", Unchanged},
        {[] {}, "@PAUSEON@", "", "=", Unchanged},
        {[] { BbsConfig.ComSpeed = 38400; }, "@PAUSE@", "", "@PAUSE@", 5, true},
        {[] { DoorInfo.DownloadBytes = 123456789.0; }, "@DLBYTES@", "123456789", "=", 9},
        {[] { DoorInfo.RatioType = 0; }, "@RATIOTYPE@", "NONE", "=", 4},
        {[] { DoorInfo.RatioType = 1; }, "@RATIOTYPE@", "FILES&BYTES", "=", 11},
        {[] { DoorInfo.RatioType = 2; }, "@RATIOTYPE@", "FILES", "=", 5},
        {[] { DoorInfo.RatioType = 3; }, "@RATIOTYPE@", "BYTES", "=", 5},
        {[] { DoorInfo.RatioType = 4; }, "@RATIOTYPE@", "DISABLED", "=", 8},
        {[] { DoorInfo.RatioType = 5; }, "@RATIOTYPE@", "", "=", 0},
        {[] { DoorInfo.RatioType = 4; }, "@RATIO@", "DISABLED", "=", 8},
        {[] { DoorInfo.RatioType = 200; }, "@RATIO@", "DISABLED", "=", 8},
        {[] { DoorInfo.RatioType = 1, DoorInfo.Ratio = 10; }, "@RATIO@", "10", "=", 2},
        {[] { DoorInfo.MessagesLeft = 42; }, "@MSGLEFT@", "42", "=", 2},
        {[] { DoorInfo.MessagesRead = 314; }, "@MSGREAD@", "314", "=", 3},
        {[] { DoorInfo.LastDateOn = "03-06-96"; }, "@LASTDATEON@", "03-06-96", "=", 8},
        {[] { DoorInfo.Security = 110; }, "@SECURITY@", "110", "=", 3},
        {[] { DoorInfo.UploadBytes = 7654321.0; }, "@UPBYTES@", "7654321", "=", 7},
        {[] { DoorInfo.DownloadFiles = 12; }, "@DLFILES@", "12", "=", 2},
        {[] { DoorInfo.UploadFiles = -3; }, "@UPFILES@", "-3", "=", 2},
        {[] {}, "@UP@", Esc + "[1A", "=", 4},
        {[] {}, "@DOWN@", Esc + "[1B", "=", 4},
        {[] {}, "@GOTOXY:20,5@", Esc + "[5;20H", "=", 0},
        {[] {}, "@MCI1@", "", "=", Unchanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Done once per row, before its three expansions, so they all see the same settings.
        row.fields();
        const std::string& capture = row.capture == "=" ? row.live : row.capture;
        // A key waits before every expansion: only the pause may take it.
        for (MciPass pass : {LivePass, CapturePass}) {
            // Drops a key the previous pass left untouched, so exactly one is waiting and an empty
            // queue afterwards proves that this pass took it.
            ScriptedFossil::keys.clear();
            CallerTypes("x");
            EXPECT_EQ(Expand(row.text, pass), pass == LivePass ? row.live : capture);
            EXPECT_EQ(ScriptedFossil::keys.empty(), row.prompts && pass == LivePass);
        }
        // ":A60" puts 60 blanks less the recorded length after the value.
        ScriptedFossil::keys.clear();
        // The suffixed @PAUSE@ prompts again in this live pass and needs a key of its own.
        CallerTypes("x");
        // For example, @NODE@ gives "7" and 60 - 1 = 59 blanks, and @ENTER@ gives its line end and
        // 60 - 5 = 55.
        EXPECT_EQ(Expand(std::string(row.text) + ":A60@", LivePass),
                  row.live + std::string(60 - row.recorded, ' '));
    }
}

// A name matches wherever the text begins with it, whatever follows, so the table has to try
// TIMELEFT before TIME; the other way round "@TIMELEFT@" would give "12:00:00LEFT@". For the same
// reason "@UPDATE@", which is no name, acts as UP and leaves "DATE@" as text.
TEST_F(MciVariablesTest, LongerNamesComeFirstAndAnyTextMayFollowAName) {
    // Seconds, shown as whole minutes rounded down: 3599 / 60 gives 59.
    DoorInfo.TimeLeft = 3599;
    DoorInfo.RatioType = 1;
    DoorInfo.Ratio = 10;
    DoorInfo.UploadBytes = 2048;
    DoorInfo.UploadFiles = 3;
    DoorInfo.Node = 7;
    DoorInfo.UserName = "JOHN DOE";
    struct Case {
        const char* text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"@TIMELEFT@", "59"},
        {"@TIME@", "12:00:00"},
        {"@TIMEOUT@", "12:00:00OUT@"},
        {"@RATIOTYPE@ @RATIO@", "FILES&BYTES 10"},
        {"@UPBYTES@ @UPFILES@", "2048 3"},
        {"@UPDATE@", "\x1b[1ADATE@"},
        {"a@upper", "a\x1b[1Aper"},
        {"@username@ @Node@", "JOHN DOE 7"},
        {"@NODE", "7"},  // the closing "@" is optional
        {"@NODEx", "7x"},
        {"@NAMES@", "JOHN DOES@"},
        {"@NODE@@NODE@", "77"},
        {"@NOD@", "@NOD@"},  // a name cut short matches nothing
        {"@GOTOXY@", "@GOTOXY@"},
        {"Hi @FOO@", "Hi @FOO@"},
        {"@", "@"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(c.text, LivePass), c.expected) << c.text;
    // A suffix after a name that a longer one begins with.
    EXPECT_EQ(Expand("@TIMELEFT:B4@|@TIME:A10@|", LivePass), "  59|12:00:00  |");
    // "NO " carries a blank of its own and records 3, so a width of 5 adds two more and three
    // blanks stand before the bar.
    EXPECT_EQ(Expand("@WHO1@:A5@|", LivePass), "NO   |");
}

// The text gives column then row, and the sequence puts the row first. A one-digit column ends at
// its comma, so "1,234@" reads 1 and 23; the "4" is then no closing "@", and both stay as text. An
// argument that is no number, or is missing, counts as 0. MCI swallows one character and then an
// "@" if one follows, which is why "@MCI12@" leaves "2@".
TEST_F(MciVariablesTest, GotoAndMciArguments) {
    struct Case {
        const char* text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"@GOTOXY:20,5@", "\x1b[5;20H"},
        {"@gotoxy:1,1@", "\x1b[1;1H"},
        {"Name:@GOTOXY:20,5@Bob", "Name:\x1b[5;20HBob"},
        {"@GOTOXY:20,5", "\x1b[5;20H"},
        {"@GOTOXY:123,4@", "\x1b[0;12H"},  // two characters for x, one skipped, two for y
        {"@GOTOXY:1,234@", "\x1b[23;1H4@"},
        {"@GOTOXY:ab,cd@", "\x1b[0;0H"},
        {"@GOTOXY:7,8", "\x1b[8;7H"},  // cut short by the end of the text
        {"@GOTOXY:7,", "\x1b[0;7H"},
        {"@GOTOXY:7", "\x1b[0;7H"},
        {"@GOTOXY:", "\x1b[0;0H"},
        {"@MCI1@x", "x"},
        {"@MCI@x", "x"},  // the closing "@" is the character
        {"@MCI12@", "2@"},
        {"@MCI", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(c.text, LivePass), c.expected) << c.text;

    // Storage past the text's length is never read.
    Str255 cut = "@GOTOXY:2";
    cut.chars[9] = '0';
    cut.chars[10] = ',';
    cut.chars[11] = '5';
    EXPECT_EQ(Expand(cut, LivePass), "\x1b[0;2H");
    // Here the stored "@" lies just past the length of 6. The capture pass copies the code as
    // written, so it must not pick up that closing "@".
    Str255 pause = "@PAUSE";
    pause.chars[6] = '@';
    EXPECT_EQ(Expand(pause, CapturePass), "@PAUSE");
}

// Goes through PrintText, so the sequence is carried out on the local screen as well as sent:
// "Bob" fills columns 20 to 22 of row 5 and row 1 keeps only "Name:".
TEST_F(MciVariablesTest, GotoMovesTheCursorOnTheLocalScreen) {
    PrintText("Name:@GOTOXY:20,5@Bob");
    EXPECT_EQ(ScreenRow(1), "Name:");
    EXPECT_EQ(Glyph(20, 5), 'B');
    EXPECT_EQ(Glyph(22, 5), 'b');
    EXPECT_EQ(Sent(), "Name:\x1b[5;20HBob");
}

// Both switches also set the line count to 0. It is put back to 9 in between, so the second zero
// can only come from @PAUSEON@.
TEST_F(MciVariablesTest, PagingSwitches) {
    DoorState().PagingOn = 1;
    DoorState().PageLines = 9;
    Expand("@PAUSEOFF@", LivePass);
    EXPECT_EQ(DoorState().PagingOn, 0);
    EXPECT_EQ(DoorState().PageLines, 0);
    DoorState().PageLines = 9;
    Expand("@PAUSEON@", CapturePass);  // the switches act in both passes
    EXPECT_EQ(DoorState().PagingOn, 1);
    EXPECT_EQ(DoorState().PageLines, 0);
}

// The capture pass has to finish well within one delay, and two codes in the live pass must add up
// to at least 200 ms, so neither may be skipped.
TEST_F(MciVariablesTest, DelayWaitsOnlyInTheLivePass) {
    uint64_t start = timer::Milliseconds();
    Expand("@DELAY@", CapturePass);
    EXPECT_LT(timer::Milliseconds() - start, 100u);
    start = timer::Milliseconds();
    Expand("@DELAY@@DELAY@", LivePass);
    EXPECT_GE(timer::Milliseconds() - start, 200u);
}

TEST_F(MciVariablesTest, HangupDropsASerialCallInTheLivePassOnly) {
    // Makes the scripted driver lose the carrier when DTR is dropped, which lets the test see the
    // hang-up.
    ScriptedFossil::dropCarrierOnDtr = true;
    // The capture pass runs first, while the carrier is still there to be kept: it copies the code
    // and leaves the call alone.
    EXPECT_EQ(Expand("@HANGUP@", CapturePass), "@HANGUP@");
    EXPECT_TRUE(ScriptedFossil::carrier);
    EXPECT_EQ(Expand("@HANGUP@", LivePass), "");
    EXPECT_FALSE(ScriptedFossil::carrier);
}

// With a capture running, the line is needed in two forms, and only the live one may prompt. The
// two searches from either end must meet at the same "More?", so there is just one.
TEST_F(MciVariablesTest, PauseWithTheCaptureOnPromptsOnceAndLeavesTheCode) {
    StartCapture();
    CallerTypes("x");
    PrintLine("A@PAUSE@B");
    EXPECT_TRUE(ScriptedFossil::keys.empty());
    std::string sent = Sent();
    EXPECT_NE(sent.find("More?"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("More?"), sent.rfind("More?"));
    // The pause acts while the line is being expanded, before any of it is sent, so the prompt
    // comes first and "A" and "B" go out together after it.
    EXPECT_EQ(sent.substr(sent.size() - 4), "AB\r\n");
    // The last 11 characters are the whole captured line: the code as written, its two neighbours
    // and the line end.
    EXPECT_EQ(Captured().substr(Captured().size() - 11), "A@PAUSE@B\r\n");
}

// A caller's text (a typed name, a record's field) goes out as it stands:
// no hang-up, no pause, no cursor move, on any sink.
TEST_F(MciVariablesTest, CodesInACallersTextNeverAct) {
    StartCapture();
    const std::string text = "@HANGUP@ @PAUSE@ @GOTOXY:1,1@ @DELAY@@PAUSEOFF@";
    // Paging is switched on so that a @PAUSEOFF@ that acted would show.
    DoorState().PagingOn = 1;
    // Starting on row 3 makes a @GOTOXY:1,1@ that acted visible, since the text would then land on
    // row 1.
    crt::GotoXY(1, 3);
    CallerTypes("x");  // a pause would take it instead of waiting
    uint64_t start = timer::Milliseconds();
    PrintCallerText(text);
    // One @DELAY@ that acted would use up this time.
    EXPECT_LT(timer::Milliseconds() - start, 100u);
    EXPECT_FALSE(ScriptedFossil::keys.empty());
    // This test doesn't ask the driver to drop the carrier on DTR, so the carrier would not tell;
    // the functions called are looked at instead.
    for (uint8_t function : ScriptedFossil::Functions())
        EXPECT_NE(function, 0x06) << "DTR was switched: a hang-up";
    EXPECT_EQ(DoorState().PagingOn, 1);
    EXPECT_EQ(Sent(), text);
    EXPECT_EQ(ScreenRow(3), text);
    EXPECT_EQ(Captured(), text);
}

// A board without its conference files: each code of theirs shows nothing
// and the text goes on.
TEST_F(MciVariablesTest, ConferenceCodesWithoutTheirFilesShowNothing) {
    tree.Remove(std::string(fixture::BbsTree::SystemDirPath) + "\\CONFCFG.1");
    tree.Remove(std::string(fixture::BbsTree::ConfDir) + "\\A.NFO");
    tree.Remove("C:\\CONF\\MAIN\\CONFDATA.1");
    // Conference 1 was in the removed files and would have shown "Main Board" and 4. By list, its
    // place would have been -1 as it isn't listed; without the list file the code shows nothing at
    // all.
    DoorInfo.ConfNumber = 1;
    BbsConfig.ConfNumByList = 1;
    for (MciPass pass : {LivePass, CapturePass})
        EXPECT_EQ(Expand("[@CONFNAME@][@LASTDIR@][@CONFNUM@]", pass), "[][][]");
    // Not by list, the number comes straight from the caller's record and needs no file.
    BbsConfig.ConfNumByList = 0;
    EXPECT_EQ(Expand("[@CONFNUM@]", LivePass), "[1]");
}

}  // namespace
