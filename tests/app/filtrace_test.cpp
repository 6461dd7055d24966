// The door's main line: the query loop as the caller sees it, the summary's
// count and average, the colour file, and the helpers it stands on.
#include "app/filtrace.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/records/records.h"
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"
#include "tests/app/viewer_test.h"

namespace {

using fixture::TransferEntry;

constexpr const char* Header =
    "Name/Handle          Location/Group             Date     Time  Cnf Cps   Action";
constexpr const char* Rule =
    "==================== ========================== ======== ===== === ===== ======";
constexpr const char* Prompt = "Enter Filename or ENTER to quit: ";
constexpr const char* Banner = "Filtrace v1.0 for Veldan by the Filtrace team";

// The captured lines without the clear-screen codes' own lines.
std::vector<std::string> Dialogue(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line != "\x1b[2J" && line != "\f") out.push_back(line);
    }
    return out;
}

TEST(PadText, RightAndLeft) {
    EXPECT_EQ(PadRight("abc", 5), "abc  ");
    EXPECT_EQ(PadRight("abcdef", 4), "abcd");
    EXPECT_EQ(PadRight("", 3), "   ");
    EXPECT_EQ(PadRight("abc", 0), "");
    EXPECT_EQ(PadLeft("42", 5), "   42");
    EXPECT_EQ(PadLeft("1234", 3), "234");
    EXPECT_EQ(PadLeft("abc", 3), "abc");
    EXPECT_EQ(PadLeft("abc", 0), "");
}

TEST_F(ViewerTest, FileCanOpenOpensAndClosesAgain) {
    tree.WriteFile("C:\\VELDAN\\DATA\\UPLOAD.DAT", "");
    for (int i = 0; i < 300; ++i) {  // more than a DOS process has handles
        ASSERT_TRUE(FileCanOpen("C:\\VELDAN\\DATA\\UPLOAD.DAT"));
    }
    EXPECT_TRUE(FileCanOpen("c:\\veldan\\data\\upload.dat"));
    EXPECT_FALSE(FileCanOpen("C:\\VELDAN\\DATA\\DOWNLOAD.DAT"));
    EXPECT_FALSE(FileCanOpen("C:\\NOWHERE\\UPLOAD.DAT"));
    // There but no plain file: not missing, so its open reports the error.
    ASSERT_EQ(mkfifo(tree.HostPath("C:\\VELDAN\\DATA\\DOWNLOAD.DAT").c_str(), 0666), 0);
    EXPECT_TRUE(FileCanOpen("C:\\VELDAN\\DATA\\DOWNLOAD.DAT"));
}

// A log that is there but cannot be opened as a record file ends the run
// with the run-time error report; only a missing one is passed over. A FIFO
// stands for it, as it cannot be opened by root either, and it must not hold
// the door in its open.
TEST_F(ViewerTest, LogThatDoesNotOpenEndsTheRunWithItsError) {
    tree.WriteTransfers("UPLOAD.DAT", {Entry("C:\\FILES\\README.TXT")});
    for (const char* log : {"UPLOAD.DAT", "DOWNLOAD.DAT"}) {
        SCOPED_TRACE(log);
        ResetKit();
        ResetFiltrace();
        timer::UseFakeClock(1996, 3, 7, 12, 0, 0);
        SetParams({"1"});
        tree.Remove("C:\\VELDAN\\DATA\\DOWNLOAD.DAT");
        tree.Remove(std::string("C:\\VELDAN\\DATA\\") + log);
        ASSERT_EQ(mkfifo(tree.HostPath(std::string("C:\\VELDAN\\DATA\\") + log).c_str(), 0666), 0);
        MustNotBlock guard(20);
        EXPECT_EQ(RunDoor("readme.txt\r\r\r"), dos::ErrAccessDenied);
        bool reported = false;
        for (int row = 1; row <= 25; ++row)
            reported = reported || ScreenRow(row).starts_with(dos::RunErrorMessage(5));
        EXPECT_TRUE(reported) << "no run-time error report on the local screen";
    }
}

struct ColourCase {
    const char* what;
    std::vector<std::string> lines;  // none: no file
    bool present;
    const char* frame;
    const char* head;
    const char* text;
    const char* value;
};

TEST_F(ViewerTest, ColourFileReplacesTheColoursLineByLine) {
    const ColourCase cases[] = {
        {"no file", {}, false, "@X01", "@X03", "@X07", "@X0F"},
        {"four lines", {"@X02", "@X0B", "@X0E", "@X0C"}, true, "@X02", "@X0B", "@X0E", "@X0C"},
        {"one line", {"@X02"}, true, "@X02", "", "", ""},
        {"empty file", {}, true, "", "", "", ""},
        {"long lines",
         {"@X1Fframe", "@X1E", "@X17 text", "@X1A", "@X00 fifth"},
         true,
         "@X1F",
         "@X1E",
         "@X17",
         "@X1A"},
        {"short line", {"@X", "", "@X0E"}, true, "@X", "", "@X0E", ""},
    };
    for (const ColourCase& c : cases) {
        tree.Remove("C:\\QMX-TRAN.INI");
        if (c.present) tree.WriteTextFile("C:\\QMX-TRAN.INI", c.lines);
        LoadColours();
        EXPECT_EQ(FrameColour, c.frame) << c.what;
        EXPECT_EQ(HeadColour, c.head) << c.what;
        EXPECT_EQ(TextColour, c.text) << c.what;
        EXPECT_EQ(ValueColour, c.value) << c.what;
    }
    // One that is there but does not open (here a directory, which also holds
    // for root) keeps the defaults instead of ending the door.
    tree.Remove("C:\\QMX-TRAN.INI");
    ASSERT_EQ(mkdir(tree.HostPath("C:\\QMX-TRAN.INI").c_str(), 0755), 0);
    LoadColours();
    EXPECT_EQ(FrameColour, "@X01");
    EXPECT_EQ(ValueColour, "@X0F");
}

TEST_F(ViewerTest, EmptyFirstAnswerEndsAtOnce) {
    tree.WriteTransfers("UPLOAD.DAT", {Entry("C:\\FILES\\README.TXT")});
    EXPECT_EQ(RunDoor("\r"), 0);
    EXPECT_EQ(KitRoot, nullptr);  // CloseDoor has given everything back
    EXPECT_EQ(Dialogue(Lines(Captured())),
              (std::vector<std::string>{"Enter Filename or ENTER to quit: ", "", Banner, ""}));
}

// A chat that the sysop starts and ends at the file prompt is no answer:
// the prompt comes again after it, holding what the caller had typed, and
// only an Enter ends the door.
struct ChatCase {
    const char* name;
    std::string keys;   // F1 starts a line chat, ESC ends it
    std::string typed;  // what the prompt shows again after the chat
    size_t prompts;
    bool queried;
};

const std::string F1("\0;", 2), Esc = "\x1b";
const ChatCase chatCases[] = {
    {"NothingTyped", F1 + "hello" + Esc + "\r", "", 2, false},
    {"ANameBegun", "none" + F1 + "hi" + Esc + ".zip\r \r", "none", 3, true},
    {"TwoChats", F1 + Esc + F1 + Esc + "\r", "", 3, false},
};

class ChatAtThePrompt : public ViewerTest, public testing::WithParamInterface<ChatCase> {};

TEST_P(ChatAtThePrompt, AsksAgain) {
    const ChatCase& c = GetParam();
    EXPECT_EQ(RunDoor(c.keys), 0);
    std::vector<std::string> lines = Dialogue(Lines(Captured()));
    std::vector<std::string> prompts;
    size_t banners = 0;
    for (const std::string& line : lines) {
        if (line.starts_with(Prompt)) prompts.push_back(line);
        if (line == Banner) ++banners;
    }
    EXPECT_EQ(banners, 1u) << testing::PrintToString(lines);
    ASSERT_EQ(prompts.size(), c.prompts) << testing::PrintToString(lines);
    // The prompt after the chat holds what had been typed before it.
    EXPECT_TRUE(prompts[1].starts_with(std::string(Prompt) + c.typed)) << prompts[1];
    bool queried = std::find(lines.begin(), lines.end(),
                             "File [NONE.ZIP] not found in Data File!") != lines.end();
    EXPECT_EQ(queried, c.queried) << testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(Chats, ChatAtThePrompt, testing::ValuesIn(chatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, QueriesUntilAnEmptyAnswer) {
    // Three uploads and no download of README.TXT; nothing at all of the
    // second name.
    tree.WriteTransfers("UPLOAD.DAT", {
                                          Entry("C:\\FILES\\README.TXT", 1000),
                                          Entry("C:\\FILES\\OTHER.ZIP", 1000),
                                          Entry("D:\\UPLOADS\\README.TXT", 0, "Sysop"),
                                          Entry("C:\\FILES\\README.TXT", 2400),
                                      });
    tree.WriteTransfers("DOWNLOAD.DAT", {Entry("C:\\FILES\\OTHER.ZIP", 1000)});
    EXPECT_EQ(RunDoor("readme.txt\r nosuch.zip\r \r"), 0);
    const std::string upload =
        "Ann Ober             Testville                  03-07-96 12:34   3 ";
    EXPECT_EQ(Dialogue(Lines(Captured())),
              (std::vector<std::string>{
                  std::string(Prompt) + "readme.txt",
                  "",
                  Header,
                  Rule,
                  upload + " 1000 UpLoad",
                  "Sysop                Testville                  03-07-96 12:34   3 Local UpLoad",
                  upload + " 2400 UpLoad",
                  Rule,
                  "",
                  "File [README.TXT] has been Downloaded [0] times with Average Cps [0]",
                  "",
                  MoreMark,
                  std::string(Prompt) + "nosuch.zip",
                  "",
                  Header,
                  Rule,
                  "File [NOSUCH.ZIP] not found in Data File!",
                  Rule,
                  "",
                  "File [NOSUCH.ZIP] has been Downloaded [0] times with Average Cps [0]",
                  "",
                  MoreMark,
                  Prompt,
                  "",
                  Banner,
                  "",
              }));
}

// Every query starts its page afresh: the same query twice pages the same
// way, with the more prompt before the same match line.
TEST_F(ViewerTest, EveryQueryCountsItsPageFromTheStart) {
    tree.door.SetByte(fixture::door::UserLines, 10);
    tree.WriteTransfers("UPLOAD.DAT", std::vector<TransferEntry>(12, Entry("C:\\F\\A.ZIP")));
    // Each query: the name, a key for the prompt inside the report and one
    // for the prompt after the summary.
    EXPECT_EQ(RunDoor("a.zip\r  a.zip\r  \r"), 0);
    std::vector<std::string> lines = Dialogue(Lines(Captured()));
    const std::string asked = std::string(Prompt) + "a.zip";
    auto first = std::find(lines.begin(), lines.end(), asked);
    ASSERT_NE(first, lines.end());
    auto second = std::find(first + 1, lines.end(), asked);
    ASSERT_NE(second, lines.end());
    std::vector<std::string> one(first, second);
    std::vector<std::string> two(second, second + std::min<long>(one.size(), lines.end() - second));
    EXPECT_EQ(two, one);
    // The report's prompt comes before the eighth match: two lines of the
    // query and seven matches fill nine of the ten lines.
    auto more = std::find(one.begin(), one.end(), MoreMark);
    ASSERT_NE(more, one.end());
    EXPECT_EQ(more - one.begin(), 4 + 7);  // the answer, an empty line, header and rule
}

TEST_F(ViewerTest, MorePromptBeforeTheClosingRuleWhenThePageIsFull) {
    // A query starts at 2 lines and adds 3 for its frame: with 6 lines on the
    // caller's screen the page is full before the closing rule.
    tree.door.SetByte(fixture::door::UserLines, 6);
    EXPECT_EQ(RunDoor("none.zip\r  \r"), 0);
    std::vector<std::string> lines = Dialogue(Lines(Captured()));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[4], "File [NONE.ZIP] not found in Data File!");
    EXPECT_EQ(lines[5], MoreMark);
    EXPECT_EQ(lines[6], Rule);
}

struct AverageCase {
    const char* name;
    std::vector<int> downloadCps;
    const char* summary;
};

TEST_F(ViewerTest, SummaryCountsAndAveragesTheDownloadsOnly) {
    const AverageCase cases[] = {
        {"HALF.ZIP", {1000, 2001}, "[2] times with Average Cps [1501]"},
        {"FORTY.ZIP", std::vector<int>(40, 3000), "[40] times with Average Cps [3000]"},
        {"LOCAL.ZIP", {0, 0, 2000}, "[3] times with Average Cps [667]"},
        {"SLOW.ZIP", {-1, -2}, "[2] times with Average Cps [-2]"},
        {"UPONLY.ZIP", {}, "[0] times with Average Cps [0]"},
    };
    std::vector<TransferEntry> uploads, downloads;
    std::string keys;
    for (const AverageCase& c : cases) {
        uploads.push_back(Entry(std::string("C:\\UP\\") + c.name, 9999));
        for (int cps : c.downloadCps) {
            downloads.push_back(Entry(std::string("C:\\DL\\") + c.name, int16_t(cps)));
        }
        keys += std::string(c.name) + "\r\r";
    }
    tree.WriteTransfers("UPLOAD.DAT", uploads);
    tree.WriteTransfers("DOWNLOAD.DAT", downloads);
    tree.door.SetByte(fixture::door::UserLines, 255);
    EXPECT_EQ(RunDoor(keys + "\r"), 0);

    std::vector<std::string> summaries;
    for (const std::string& line : Lines(Captured())) {
        if (line.find("has been Downloaded") != std::string::npos) summaries.push_back(line);
    }
    ASSERT_EQ(summaries.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(summaries[i], std::string("File [") + cases[i].name + "] has been Downloaded " +
                                    cases[i].summary);
    }
}

TEST_F(ViewerTest, CountsDoNotWrapOnABusyBoard) {
    // More downloads than a 16-bit count holds, at speeds whose sum passes
    // 32 bits.
    const int downloads = 66000;
    std::string record = fixture::TransferRecordBytes(Entry("C:\\F\\BUSY.ZIP", 32767)).Data();
    std::string log;
    log.reserve(record.size() * downloads);
    for (int i = 0; i < downloads; ++i)
        log += record;
    tree.WriteFile("C:\\VELDAN\\DATA\\DOWNLOAD.DAT", log);
    tree.door.SetByte(fixture::door::UserLines, 255);
    tree.door.SetByte(fixture::door::CaptureOn, 0);
    WriteTree();
    StartDoor();
    LoadColours();
    crt::PushKeys(std::string(downloads / 250, ' '));
    SearchName = "BUSY.ZIP";
    ScanLogFile("\\DOWNLOAD.DAT", "DnLoad");
    EXPECT_EQ(DownloadCount, downloads);
    EXPECT_EQ(MatchCount, uint32_t(downloads));
    EXPECT_EQ(CpsTotal, int64_t(downloads) * 32767);
}

}  // namespace
