// The scan of the transfer logs: which records match, how a report line is
// laid out, where the viewer's more prompt falls, and how a broken log ends.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/filtrace.h"
#include "app/transfer_record.h"
#include "kit/output/capture.h"
#include "kit/output/output.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/screen/local_ansi.h"
#include "pc/dos/dos.h"
#include "tests/app/viewer_test.h"
#include "tests/support/fossil_fake.h"

namespace {

using fixture::TransferEntry;

// A record as the log holds it, built from the documented offsets.
TransferRecord RecordOf(const fixture::Record& bytes) {
    TransferRecord record;
    std::memcpy(&record, bytes.bytes.data(), sizeof record);
    return record;
}

TransferRecord RecordWithPath(const std::string& path) {
    TransferEntry e;
    e.storedPath = path;
    return RecordOf(fixture::TransferRecordBytes(e));
}

struct FileNameCase {
    const char* path;
    const char* name;
};

TEST(TransferFileName, TakesTheTextAfterTheLastBackslashAtMostTwelve) {
    const FileNameCase cases[] = {
        {"C:\\FILES\\README.TXT", "README.TXT"},
        {"c:\\files\\readme.txt", "readme.txt"},
        {"C:\\FILES\\LONGFILENAME.ZIP", "LONGFILENAME"},
        {"D:\\A\\B\\C\\X.Z", "X.Z"},
        // No backslash before the final character: the path is a bare name.
        {"README.TXT", "README.TXT"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL"},
        {"README.TX\\", "README.TX\\"},
        {"C:\\FILES\\", "FILES\\"},
        {"\\", "\\"},
        {"", ""},
    };
    for (const FileNameCase& c : cases) {
        EXPECT_EQ(TransferFileName(RecordWithPath(c.path)), c.name) << c.path;
    }
}

TEST(TransferFileName, NeverReadsPastTheStoredPath) {
    // A length byte of 255 reads as the field's 60 characters; the backslash
    // in the Date field right after them must not be found.
    fixture::Record bytes(fixture::TransferSize);
    bytes.SetByte(0, 255);
    bytes.SetRaw(1, std::string(60, 'A'));
    bytes.SetRaw(61, "\x08\\OOPS.TXT");
    EXPECT_EQ(TransferFileName(RecordOf(bytes)), "AAAAAAAAAAAA");

    // A length byte below the stored characters hides the rest of them.
    bytes.SetByte(0, 5);
    bytes.SetRaw(1, "ABCDE\\HIDDEN.TXT");
    EXPECT_EQ(TransferFileName(RecordOf(bytes)), "ABCDE");
}

TEST_F(ViewerTest, MatchesTheStoredNameInCapitalsOnly) {
    tree.WriteTransfers("UPLOAD.DAT", {
                                          Entry("C:\\FILES\\README.TXT", 1001),
                                          Entry("c:\\files\\readme.txt", 1002),
                                          Entry("C:\\FILES\\README.TXT.BAK", 1003),
                                          Entry("C:\\OTHER\\README.TXT", 1004),
                                          Entry("C:\\FILES\\LONGFILENAME.ZIP", 1005),
                                      });
    Start();
    struct Query {
        const char* typed;
        std::vector<int> cps;
    };
    const Query queries[] = {
        {"readme.txt", {1001, 1004}},
        {"README.TXT", {1001, 1004}},
        {"LONGFILENAME", {1005}},
        {"longfilename", {1005}},
        {"LONGFILENAME.ZIP", {1005}},  // the answer holds 12 characters
        {"README", {}},
    };
    for (const Query& q : queries) {
        SearchName = q.typed;
        MatchCount = 0;
        ScanLogFile("\\UPLOAD.DAT", "UpLoad");
        EXPECT_EQ(MatchCount, q.cps.size()) << q.typed;
        int64_t total = 0;
        for (int cps : q.cps)
            total += cps;
        EXPECT_EQ(CpsTotal, total) << q.typed;
    }
}

TEST_F(ViewerTest, ReportLineColumns) {
    TransferEntry wide = Entry("C:\\FILES\\DEMO.ZIP", 2345);
    wide.userName = "ABCDEFGHIJKLMNOPQRSTUVWXY";       // 25: shows 20
    wide.location = "Location that is thirty chars!";  // 30: shows 26
    wide.conference = 1234;                            // shows its last three digits
    TransferEntry local = Entry("C:\\FILES\\DEMO.ZIP", 0, "Sysop");
    local.date = "3-7-96";
    local.time = "9:05";
    local.conference = 7;
    TransferEntry negative = Entry("C:\\FILES\\DEMO.ZIP", -12);
    negative.conference = -5;
    // Numbers at the edges of the digit pairs: 100 in both columns, and a
    // rate as wide as its column.
    TransferEntry hundred = Entry("C:\\FILES\\DEMO.ZIP", 100);
    hundred.conference = 100;
    TransferEntry fullWidth = Entry("C:\\FILES\\DEMO.ZIP", 10000);
    tree.WriteTransfers("DOWNLOAD.DAT", {wide, local, negative, hundred, fullWidth});
    Start();
    SearchName = "demo.zip";
    ScanLogFile("\\DOWNLOAD.DAT", "DnLoad");

    std::vector<std::string> report = ReportLines(CloseAndCapture());
    ASSERT_EQ(report.size(), 5u);
    EXPECT_EQ(report[0],
              "ABCDEFGHIJKLMNOPQRST Location that is thirty ch 03-07-96 12:34 234  2345 DnLoad");
    EXPECT_EQ(report[1],
              "Sysop                Testville                    3-7-96 9:05    7 Local DnLoad");
    EXPECT_EQ(report[2],
              "Ann Ober             Testville                  03-07-96 12:34  -5   -12 DnLoad");
    EXPECT_EQ(report[3],
              "Ann Ober             Testville                  03-07-96 12:34 100   100 DnLoad");
    EXPECT_EQ(report[4],
              "Ann Ober             Testville                  03-07-96 12:34   3 10000 DnLoad");
    for (const std::string& line : report)
        EXPECT_EQ(line.size(), 79u) << line;
}

TEST_F(ViewerTest, ReportLineColoursOnTheLocalScreen) {
    tree.WriteTransfers("UPLOAD.DAT", {Entry("C:\\FILES\\DEMO.ZIP", 1500)});
    tree.WriteTextFile("C:\\QMX-TRAN.INI", {"@X02", "@X0B", "@X0E", "@X0C"});
    Start();
    SearchName = "DEMO.ZIP";
    ScanLogFile("\\UPLOAD.DAT", "UpLoad");
    int row = crt::WindowTop() + crt::WhereY() - 2;  // the line just ended
    ASSERT_EQ(ScreenRow(row),
              "Ann Ober             Testville                  03-07-96 12:34   3  1500 UpLoad");
    const uint8_t* cells = crt::VideoMemory() + (row - 1) * crt::Columns * 2;
    auto attr = [&](int column) { return cells[(column - 1) * 2 + 1]; };
    EXPECT_EQ(attr(1), 0x0E);   // name: TextColour
    EXPECT_EQ(attr(22), 0x0E);  // location
    EXPECT_EQ(attr(49), 0x0C);  // date: ValueColour
    EXPECT_EQ(attr(64), 0x0C);  // conference
    EXPECT_EQ(attr(70), 0x0C);  // cps
    EXPECT_EQ(attr(74), 0x0E);  // direction word: TextColour again
}

TEST_F(ViewerTest, CallersTextsAreShownNotRun) {
    // Names, locations and typed answers come from callers; an MCI code or a
    // pause byte in them must reach the screen as typed instead of clearing
    // it, pausing or hanging up.
    TransferEntry e = Entry("C:\\FILES\\@X4F@CLS@", 1000, "@CLS@Mal\x01lory");
    e.location = "@X4Fred@HANGUP@:A20@";
    tree.WriteTransfers("UPLOAD.DAT", {e});
    Start();
    SearchName = "@x4f@cls@";
    ScanLogFile("\\UPLOAD.DAT", "UpLoad");
    std::string captured = CloseAndCapture();
    std::vector<std::string> report = ReportLines(captured);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].substr(0, 48), "@CLS@Mal\x01lory        @X4Fred@HANGUP@:A20@       ");
    EXPECT_EQ(captured.find(MoreMark), std::string::npos);
    EXPECT_NE(ScreenRow(crt::WindowTop() + crt::WhereY() - 2).find("@X4Fred@HANGUP@:A20@"),
              std::string::npos);
}

// A report line goes out in one print when that cannot change what any sink
// gets; the pieces one by one (colour, the caller's texts shown not run, the
// numbers, the direction) are the reference. A remote ANSI caller with the
// capture on, an ASCII caller, one without capture, a local call, and the
// colours and texts that a merged print could get wrong.
TEST_F(ViewerTest, ReportLineGivesEverySinkWhatItsPiecesGive) {
    Start();
    ScriptedFossil::Install();
    BbsConfig.ComSpeed = 38400;
    BbsConfig.ComDriver = 1;
    BbsConfig.ComPort = 1;
    DoorInfo.LocalMode = 0;
    DoorInfo.Emulation = "ANS";
    DoorInfo.UserLines = 255;

    struct Colours {
        const char* text;
        const char* value;
    };
    const Colours colours[] = {{"@X07", "@X0F"}, {"@x1e", "@XZZ"}, {"@X0", "@X0F"},
                               {"abcd", "@X1F"}, {"@UP", "@X0F"},  {"", "@X"},
                               {"@X4F", ":A5@"}, {"@X0F", "@X0"}};
    TransferEntry plain = Entry("C:\\FILES\\DEMO.ZIP", 2345);
    TransferEntry odd[] = {plain, plain, plain, plain, plain, plain, plain, plain};
    odd[1].userName = "Ann@Ober";
    odd[2].userName = "x:A5@";
    odd[2].location = "@";
    odd[3].userName = "Mal\x01lory";
    odd[4].location = "\x1b[1;31mRed\x1b[";
    odd[5].userName = "Twenty characters!!!";
    odd[5].location = "Location that is thirty chars!";
    odd[5].conference = -1234;
    odd[5].cps = 0;
    odd[6].date = "@X4F-96";
    odd[6].cps = -32768;
    odd[7].time = "\x1b[2J";
    odd[7].location = "@NAME@:B30@";
    const std::string directions[] = {"DnLoad", "A direction long enough to pass the cut",
                                      "D@X4Fn"};

    auto state = [&](size_t capturedFrom) {
        dos::FlushText(CaptureFile);
        const uint8_t* v = crt::VideoMemory();
        return std::vector<std::string>{
            ScriptedFossil::TakeSent(), Captured().substr(capturedFrom),
            std::string(v, v + 25 * 160),
            std::to_string(crt::WhereX()) + "," + std::to_string(crt::WhereY()) + "," +
                std::to_string(crt::TextAttr()) + "," + AnsiPending.str()};
    };
    auto fresh = [&] {
        ResetLocalAnsi();
        crt::TextMode(3);
        DoorState().PageLines = 1;
        LineCount = 0;
        dos::FlushText(CaptureFile);
        return Captured().size();
    };
    auto check = [&](const Colours& c, const TransferEntry& e, const std::string& direction) {
        TextColour = c.text;
        ValueColour = c.value;
        tree.WriteTransfers("UPLOAD.DAT", {e});
        SearchName = "DEMO.ZIP";
        size_t from = fresh();
        ScanLogFile("\\UPLOAD.DAT", direction);
        std::vector<std::string> line = state(from);

        from = fresh();
        PrintText(TextColour);
        PrintCallerText(PadRight(e.userName, 20).str() + " " + PadRight(e.location, 26).str() +
                        " ");
        PrintText(ValueColour);
        PrintCallerText(PadLeft(e.date, 8).str() + " " + PadRight(e.time, 5).str() + " ");
        PrintText(PadLeft(LongText(e.conference, 0), 3).str() + " ");
        PrintLine((e.cps == 0 ? std::string("Local") : PadLeft(LongText(e.cps, 0), 5).str()) + " " +
                  TextColour.str() + direction);
        std::vector<std::string> reference = state(from);
        static const char* sinks[] = {"caller", "capture", "screen", "cursor and ANSI"};
        for (size_t i = 0; i < line.size(); ++i)
            EXPECT_TRUE(line[i] == reference[i])
                << sinks[i] << " differs: " << c.text << " " << c.value << " " << e.userName << " "
                << direction << " " << DoorInfo.Emulation.str() << int(DoorInfo.CaptureOn)
                << int(DoorInfo.LocalMode);
    };
    struct Mode {
        const char* emulation;
        uint8_t capture;
        uint8_t local;
    };
    const Mode modes[] = {{"ANS", 1, 0}, {"ASC", 1, 0}, {"ans", 0, 0}, {"ANS", 1, 1}};
    auto setMode = [](const Mode& mode) {
        DoorInfo.Emulation = mode.emulation;
        DoorInfo.CaptureOn = mode.capture;
        DoorInfo.LocalMode = mode.local;
    };
    for (const Mode& mode : modes) {
        setMode(mode);
        for (const Colours& c : colours)
            for (const TransferEntry& e : odd)
                for (const std::string& direction : directions)
                    check(c, e, direction);
    }

    // Random texts of the characters that matter.
    const std::vector<std::string> bits = {"a",   "Zz", " ",     "@",     "@X",   "@X1F",
                                           "@x4", ":",  ":A5@",  "\x01",  "\x1b", "\x1b[1;31m",
                                           "[",   "9",  "@CLS@", "@NAME", "\r",   "\xB0"};
    std::mt19937 random(1996);
    // A colour with a Ctrl-A would wait at a more prompt for a key.
    auto text = [&](size_t most) {
        std::string t;
        for (int n = int(random() % 8); n > 0; --n)
            t += bits[random() % bits.size()];
        t = t.substr(0, most);
        if (most == 4) std::replace(t.begin(), t.end(), '\x01', 'a');
        return t;
    };
    for (int round = 0; round < 100; ++round) {
        std::string textColour = text(4), valueColour = text(4);
        TransferEntry e = plain;
        e.userName = text(30);
        e.location = text(30);
        e.date = text(8);
        e.time = text(8);
        e.conference = int32_t(random() % 2000) - 1000;
        e.cps = int16_t(random() % 3 == 0 ? 0 : random());
        setMode(modes[round % 4]);
        check({textColour.c_str(), valueColour.c_str()}, e, directions[random() % 3]);
    }
    ScriptedFossil::Remove();
}

// Where the viewer's own more prompt falls: before a match line that finds
// LineCount at UserLines - 1 or more, after which the count starts at 0.
struct PromptCase {
    int userLines;
    int startCount;
    int matches;
    std::vector<int> promptBefore;  // match numbers, from 1
};

class MorePromptTest : public ViewerTest, public testing::WithParamInterface<PromptCase> {};

TEST_P(MorePromptTest, BeforeTheMatchLineThatFillsThePage) {
    const PromptCase& c = GetParam();
    tree.door.SetByte(fixture::door::UserLines, uint8_t(c.userLines));
    std::vector<TransferEntry> entries;
    for (int i = 1; i <= c.matches; ++i)
        entries.push_back(Entry("C:\\FILES\\DEMO.ZIP", int16_t(i)));
    tree.WriteTransfers("DOWNLOAD.DAT", entries);
    Start();
    crt::PushKeys(std::string(c.promptBefore.size() + 3, ' '));  // spare keys: no hang
    SearchName = "DEMO.ZIP";
    LineCount = uint8_t(c.startCount);
    ScanLogFile("\\DOWNLOAD.DAT", "DnLoad");

    std::vector<int> prompts;
    int matchesSeen = 0;
    for (const std::string& line : Lines(CloseAndCapture())) {
        if (line == MoreMark) prompts.push_back(matchesSeen + 1);
        if (line.ends_with("DnLoad")) ++matchesSeen;
    }
    EXPECT_EQ(matchesSeen, c.matches);
    EXPECT_EQ(prompts, c.promptBefore);
}

INSTANTIATE_TEST_SUITE_P(Viewer, MorePromptTest,
                         testing::Values(PromptCase{24, 2, 25, {22}},  // a query starts at 2
                                         PromptCase{24, 22, 3, {2}}, PromptCase{24, 23, 2, {1}},
                                         PromptCase{0, 2, 3, {1, 2, 3}},  // before every line
                                         PromptCase{1, 0, 2, {1, 2}}, PromptCase{5, 0, 9, {5, 9}}));

TEST_F(ViewerTest, ReadsAcrossBlockBoundaries) {
    // More records than one read takes, with matches at both sides of the
    // block ends.
    std::vector<TransferEntry> entries;
    const std::vector<int> hits = {0, 1023, 1024, 2047, 2048, 2999};
    for (int i = 0; i < 3000; ++i) {
        bool hit = std::find(hits.begin(), hits.end(), i) != hits.end();
        entries.push_back(Entry(hit ? "C:\\F\\HIT.ZIP" : "C:\\F\\MISS.ZIP", int16_t(i)));
    }
    tree.WriteTransfers("DOWNLOAD.DAT", entries);
    tree.door.SetByte(fixture::door::UserLines, 255);
    Start();
    SearchName = "HIT.ZIP";
    ScanLogFile("\\DOWNLOAD.DAT", "DnLoad");
    EXPECT_EQ(MatchCount, hits.size());
    EXPECT_EQ(CpsTotal, 0 + 1023 + 1024 + 2047 + 2048 + 2999);
}

TEST_F(ViewerTest, PartialLastRecordEndsWithErrorAfterTheWholeOnes) {
    std::string log = fixture::TransferRecordBytes(Entry("C:\\F\\A.ZIP", 1111)).Data();
    log += fixture::TransferRecordBytes(Entry("C:\\F\\A.ZIP", 2222)).Data().substr(0, 150);
    tree.WriteFile("C:\\VELDAN\\DATA\\UPLOAD.DAT", log);
    Start();
    SearchName = "A.ZIP";
    EXPECT_EQ(EndCode([] { ScanLogFile("\\UPLOAD.DAT", "UpLoad"); }), 100);
    EXPECT_EQ(MatchCount, 1u);
}

}  // namespace
