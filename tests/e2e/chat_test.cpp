// The sysop's chats with the built door: a caller on a socket, the sysop's
// keys through a FIFO as DOS_KEYBOARD, and the caller's terminal read back
// through a terminal emulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tools/fixture/fixture.h"

namespace {

using e2e::HostEnd;
namespace door = fixture::door;

constexpr int Fossil = 1;
constexpr int Yellow = 14;
constexpr int BrightCyan = 11;
const std::string F1("\0\x3b", 2);
const std::string F3("\0\x3d", 2);
const std::string Esc("\x1b");

class ChatRun : public testing::Test {
  protected:
    void SetUp() override {
        if (!e2e::HaveTerminal()) GTEST_SKIP() << "libvterm is not built in";
        node.SetSerial(Fossil);
        node.tree.door.SetByte(door::StatusLineOn, 1);
        node.tree.door.SetText(door::UserName, door::UserNameCap, "Carla Caller");
        node.Write();
        std::vector<std::string> texts(200);
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i] = "Text " + std::to_string(i + 1);
        texts[9] = "@X0E sysop";
        texts[10] = "@X0B caller";
        texts[70] = e2e::DoorNode::MorePromptText;
        texts[71] = e2e::DoorNode::PagePromptText;
        node.tree.WriteStrings(texts);
        keysPath = node.tree.Root() + "/keys";
        ASSERT_EQ(mkfifo(keysPath.c_str(), 0600), 0);
        // Held open for reading and writing, so neither end waits for the other.
        keys = open(keysPath.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(keys, 0);
    }
    void TearDown() override {
        if (keys >= 0) close(keys);
    }
    bool Start() {
        options = node.Options();
        options.env.push_back({"DOS_KEYBOARD", keysPath});
        if (!line.Prepare(options) || !process.Start(options) || !line.Connect()) return false;
        Caller().WatchDoor(process);
        return true;
    }
    void Sysop(const std::string& bytes) {
        ASSERT_EQ(write(keys, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    e2e::CallerLine& Caller() { return line.Caller(); }
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        std::string log =
            node.tree.ReadFile(std::string(fixture::BbsTree::DataDirPath) + "\\LOG1.TXT");
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find("\r\n", at);
            if (end == std::string::npos) end = log.size();
            lines.push_back(log.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }
    // Typed text reaches the caller a key at a time with its colour before each
    // key, so the wait is for the caller's screen to show it.
    bool Shows(const std::string& text) {
        int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
        e2e::DoorWatch watch(process);
        watch.Begin();
        while (!Caller().Screen().Find(text)) {
            std::string hopeless = watch.Hopeless();
            if (!hopeless.empty()) Caller().ReadFor(100);  // what is still on its way
            if (Caller().Screen().Find(text)) break;
            if (!hopeless.empty())
                std::fprintf(stderr, "e2e: no more waiting: %s\n", hopeless.c_str());
            if (e2e::NowUs() > deadline || !hopeless.empty() || !Caller().ReadFor(20)) return false;
        }
        return true;
    }
    // The row (from 0) of the caller's screen where the text stands.
    int RowOf(const std::string& text) {
        return Caller().Screen().Find(text).value_or(std::make_pair(-1, -1)).first;
    }

    e2e::DoorNode node;
    e2e::SerialLine line{HostEnd::SocketPair};
    e2e::DoorOptions options;
    e2e::Process process;
    std::string keysPath;
    int keys = -1;
};

// F1 in the middle of the file-name prompt: both sides type, the sysop's line
// wraps past column 78, the caller's abbreviation expands, ESC ends it and
// the prompt comes again with what the caller had typed before, for the
// caller's own Enter.
TEST_F(ChatRun, LineChat) {
    node.tree.WriteTextFile(std::string(fixture::BbsTree::SystemDirPath) + "\\WORDWRAP.CFG",
                            {"_u_ _you_"});
    node.tree.WriteTextFile(std::string(fixture::BbsTree::TextDir) + "\\CHATSTAR.ANS",
                            {"@X0AThe sysop is here."});
    node.tree.WriteTextFile(std::string(fixture::BbsTree::TextDir) + "\\CHATEND.ANS",
                            {"@X0AThe sysop has left at @TIME@."});
    ASSERT_TRUE(Start()) << line.Error() << process.Error();
    ASSERT_TRUE(Caller().ReadUntil("Enter Filename")) << Caller().Received();
    Caller().Send("NOSUCH");
    ASSERT_TRUE(
        Caller().ReadUntil("NOSUCH", e2e::WaitLimitMs, Caller().Received().find("Enter Filename")));
    Sysop(F1);
    ASSERT_TRUE(Caller().ReadUntil("The sysop is here.")) << Caller().Received();

    const std::string sysopLine =
        "Hello Carla, this line of the sysop's runs on past the right edge of the screen "
        "and wraps";
    Sysop(sysopLine + "\r");
    ASSERT_TRUE(Shows("wraps")) << Caller().Screen().Text();
    Caller().Send("see u later\r");
    ASSERT_TRUE(Shows("later")) << Caller().Screen().Text();
    Sysop(Esc);
    ASSERT_TRUE(Caller().ReadUntil("The sysop has left at ")) << Caller().Received();
    // The prompt again, holding NOSUCH; the caller's Enter looks it up.
    size_t left = Caller().Received().find("The sysop has left at ");
    ASSERT_TRUE(Caller().ReadUntil("NOSUCH", e2e::WaitLimitMs,
                                   Caller().Received().find("Enter Filename", left)))
        << Caller().Received();
    EXPECT_EQ(Caller().Received().find("not found"), std::string::npos) << Caller().Received();
    Caller().Send("\r");
    ASSERT_TRUE(Caller().ReadUntil("not found")) << Caller().Received();

    e2e::Terminal& screen = Caller().Screen();
    int end = RowOf("The sysop has left at ");
    ASSERT_GE(end, 0) << screen.Text();
    // CHATEND's @TIME@ shows the clock at the chat's end.
    EXPECT_TRUE(std::regex_search(screen.Row(end), std::regex(R"(left at \d\d:\d\d:\d\d\.)")))
        << screen.Row(end);
    int first = RowOf("Hello Carla");
    ASSERT_GE(first, 0) << screen.Text();
    // The word that crossed column 78 moved down whole.
    EXPECT_EQ(screen.Row(first),
              "Hello Carla, this line of the sysop's runs on past the right edge of the");
    EXPECT_EQ(screen.Row(first + 1), "screen and wraps");
    EXPECT_EQ(screen.Row(first + 2), "see you later");
    EXPECT_EQ(screen.At(first, 0).fg, Yellow);
    EXPECT_EQ(screen.At(first + 1, 0).fg, Yellow);
    EXPECT_EQ(screen.At(first + 2, 0).fg, BrightCyan);
    EXPECT_EQ(screen.At(first + 2, 4).fg, BrightCyan);

    Caller().Send("x");  // the more prompt after the report
    ASSERT_TRUE(Caller().ReadUntil("Enter Filename", e2e::WaitLimitMs,
                                   Caller().Received().find("not found")));
    Caller().Send("\r");
    EXPECT_EQ(process.Wait(), 0) << process.Stderr();

    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 2u) << node.tree.Root();
    EXPECT_TRUE(std::regex_match(log[0], std::regex(R"(\d\d:\d\d:\d\d  Sysop started linechat\.)")))
        << log[0];
    EXPECT_TRUE(std::regex_match(log[1], std::regex(R"(\d\d:\d\d:\d\d  Sysop ended linechat\.)")))
        << log[1];
}

// F3: the frame, the sysop's text in rows 2 to 10 and the caller's in rows 12
// to 21 however the keys interleave; the sysop's window scrolls after its
// ninth line end.
TEST_F(ChatRun, SplitChat) {
    // ESC[2J homes the cursor on a BBS terminal, not on a VT one: the frame
    // moves it home itself.
    node.tree.WriteTextFile(
        std::string(fixture::BbsTree::TextDir) + "\\SPLIT.ANS",
        {"@CLS@\x1b[1;1H" + std::string(79, '-'), "\x1b[11;1H" + std::string(79, '='),
         "\x1b[22;1H" + std::string(79, '=')});
    ASSERT_TRUE(Start()) << line.Error() << process.Error();
    ASSERT_TRUE(Caller().ReadUntil("Enter Filename")) << Caller().Received();
    Sysop(F3);
    ASSERT_TRUE(Caller().ReadUntil("Carla Caller")) << Caller().Received();

    std::string sysop, caller;
    for (int i = 1; i <= 9; ++i)
        sysop += "sysop line " + std::to_string(i) + "\r";
    for (int i = 1; i <= 4; ++i)
        caller += "caller line " + std::to_string(i) + "\r";
    // Both at once: the door takes them turn by turn.
    Sysop(sysop + "sysop goes on");
    Caller().Send(caller + "caller goes on");
    ASSERT_TRUE(Shows("sysop goes on")) << Caller().Screen().Text();
    ASSERT_TRUE(Shows("caller goes on")) << Caller().Screen().Text();

    e2e::Terminal& screen = Caller().Screen();
    std::vector<std::string> sysopRows, callerRows;
    for (int row = 1; row <= 9; ++row)
        sysopRows.push_back(screen.Row(row));
    for (int row = 11; row <= 20; ++row)
        callerRows.push_back(screen.Row(row));
    EXPECT_EQ(sysopRows, (std::vector<std::string>{" sysop line 8", " sysop line 9",
                                                   " sysop goes on", "", "", "", "", "", ""}))
        << screen.Text();
    EXPECT_EQ(callerRows,
              (std::vector<std::string>{" caller line 1", " caller line 2", " caller line 3",
                                        " caller line 4", " caller goes on", "", "", "", "", ""}))
        << screen.Text();
    EXPECT_EQ(screen.Row(0), std::string(79, '-'));
    EXPECT_EQ(screen.Row(10).substr(59, 13), "The Sysop    ");
    EXPECT_EQ(screen.Row(21).substr(59, 12), "Carla Caller");
    EXPECT_EQ(screen.At(1, 1).fg, Yellow);
    EXPECT_EQ(screen.At(11, 1).fg, BrightCyan);

    Sysop(Esc);
    // The chat's end is no empty answer: the prompt comes again, and the
    // caller's Enter ends the door.
    size_t prompts = e2e::CountOf(Caller().Received(), "Enter Filename");
    ASSERT_TRUE(Caller().ReadUntil("Enter Filename", e2e::WaitLimitMs,
                                   Caller().Received().rfind("Enter Filename") + 1))
        << Caller().Received();
    EXPECT_EQ(e2e::CountOf(Caller().Received(), "Enter Filename"), prompts + 1);
    EXPECT_TRUE(process.Running());
    Caller().Send("\r");
    EXPECT_EQ(process.Wait(), 0) << process.Stderr();
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("  Sysop started splitchat."), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("  Sysop ended splitchat."), std::string::npos) << log[1];
}

}  // namespace
