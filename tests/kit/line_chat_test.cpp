// Line chat: word wrap, the abbreviations of WORDWRAP.CFG, both speakers'
// keys and colours, the start and end steps, and the chat's time.
#include "kit/sysop/line_chat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/dialogue/line_input.h"
#include "kit/output/output.h"
#include "kit/wait/key_wait.h"
#include "pc/timer/timer.h"
#include "tests/kit/chat_fixture.h"

namespace {

class LineChatTest : public ChatTest {
  protected:
    // The sysop types the keys, then ESC; the chat ends normally.
    void SysopChat(const std::string& keys) {
        crt::PushKeys(keys + "\x1b");
        EXPECT_EQ(Chat([] { LineChat(1); }), std::nullopt);
    }
    // The caller types the keys while the sysop waits, then ESC.
    void CallerChat(const std::string& keys) {
        CallerTypes(keys);
        SysopChat(Pause(keys.size()));
    }
    void Fresh() {
        crt::ClrScr();
        Sent();
    }
};

TEST_F(LineChatTest, Abbreviations) {
    struct Case {
        std::vector<std::string> table;
        std::string typed;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {{"_u_ _you_"}, "see u ", "see you "},
        {{"_u_ _you_"}, "SEE U ", "SEE you "},
        {{"_u_ _you_"}, "bus ", "bus "},
        // Without blanks the pattern matches inside words.
        {{"u you"}, "bus", "byous"},
        {{"brb be_right_back"}, "ok brb", "ok be right back"},
        // Each following entry is tried on the line as the one before left it.
        {{"u you", "you thee"}, "u", "thee"},
        {{"you thee", "u you"}, "u", "you"},
        // A blank line is no entry: it would match after every key.
        {{"", "      ", "u you"}, "bus", "byous"},
        {{}, "see u ", "see u "},
        // A replacement that ends exactly at column 78 stays on its line.
        {{"_u_ _you_"}, std::string(72, 'a') + " u ", std::string(72, 'a') + " you "},
    };
    for (const Case& c : cases) {
        WordWrap(c.table);
        Fresh();
        SysopChat(c.typed);
        EXPECT_EQ(ScreenRow(1), c.shown.substr(0, c.shown.find_last_not_of(' ') + 1)) << c.typed;
        EXPECT_EQ(Sent().find(Ansi("[0D")), std::string::npos) << c.typed;
    }
}

TEST_F(LineChatTest, ExpansionStaysInTheLine) {
    WordWrap({"_u_ _you_"});
    // Eight backspaces take 'see you ' away again; a ninth has nothing left.
    SysopChat("see u " + std::string(9, '\b') + "ok");
    EXPECT_EQ(ScreenRow(1), "ok");
}

TEST_F(LineChatTest, AReplacementPastColumn78StartsTheNextLine) {
    WordWrap({"_u_ _you_there_"});
    SysopChat(std::string(72, 'a') + " u ");
    EXPECT_EQ(ScreenRow(1), std::string(72, 'a'));
    EXPECT_EQ(ScreenRow(2), " you there");
}

TEST_F(LineChatTest, WordWrap) {
    struct Case {
        std::string name;
        std::string typed;
        std::vector<std::string> rows;
    };
    const std::string a70(70, 'a');
    const std::vector<Case> cases = {
        {"a word crossing column 78 moves down whole", a70 + " bcdefghij", {a70, "bcdefghij"}},
        {"one long word just goes on in the next line",
         std::string(80, 'x'),
         {std::string(78, 'x'), "xx"}},
        {"a blank at column 79 stays; the next character starts a line",
         std::string(78, 'a') + " c",
         {std::string(78, 'a'), "c"}},
        {"a blank at column 79 after two words moves no word",
         a70 + " bcdefgh" + " d",
         {a70 + " bcdefgh", "d"}},
        {"a line that begins with a blank moves its one word",
         " " + std::string(78, 'w'),
         {"", std::string(78, 'w')}},
        {"backspace does nothing at column 1", "ab\r\b\bx", {"ab", "x"}},
        {"after a backspace at column 1 the line still wraps at column 78",
         "\b" + std::string(80, 'x'),
         {std::string(78, 'x'), "xx"}},
        {"backspace cannot go back into the line before",
         std::string(78, 'x') + "yz\b\b\bq",
         {std::string(78, 'x'), "q"}},
        {"the moved word can be rubbed out",
         a70 + " bcdefghij" + std::string(10, '\b') + "k",
         {a70, "k"}},
    };
    for (const Case& c : cases) {
        Fresh();
        SysopChat(c.typed);
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(ScreenRow(int(i) + 1), c.rows[i]) << c.name;
        EXPECT_EQ(ScreenRow(int(c.rows.size()) + 1), "") << c.name;
    }
}

TEST_F(LineChatTest, ThirtyLinesGiveTwentyFiveEntries) {
    std::vector<std::string> table;
    for (int k = 1; k <= 30; ++k)
        table.push_back("z" + std::to_string(k) + "z r" + std::to_string(k));
    WordWrap(table);
    SysopChat("z1z z25z z26z");
    EXPECT_EQ(ScreenRow(1), "r1 r25 z26z");
}

TEST_F(LineChatTest, BothSidesTypeInTheirColours) {
    SetString(10, "@X0E");
    SetString(11, "@X1B and more words");
    CallerTypes("cc");
    SysopChat("ss");
    // One key of each side a turn, the sysop's first.
    EXPECT_EQ(ScreenRow(1), "scsc");
    EXPECT_EQ(Attr(1, 1), 0x0E);
    EXPECT_EQ(Attr(2, 1), 0x1B);
    EXPECT_EQ(Attr(3, 1), 0x0E);
    EXPECT_EQ(Attr(4, 1), 0x1B);
    std::string sent = Shown(Sent());
    EXPECT_EQ(sent.find("more words"), std::string::npos);
    EXPECT_NE(sent.find("scsc"), std::string::npos);
}

TEST_F(LineChatTest, TheCallerCannotEndTheChat) {
    // The caller's ESC, bell and tab are dropped; the sysop's F1 ends it.
    CallerTypes("a\x1b\a\tb");
    crt::PushKeys(Pause(5) + Extended(59));
    EXPECT_EQ(Chat([] { LineChat(1); }), std::nullopt);
    EXPECT_EQ(ScreenRow(1), "ab");
}

// What either side types reaches both screens and the capture file as typed,
// also when a word moves down on a wrap.
TEST_F(LineChatTest, TypedCodesNeverAct) {
    StartCapture();
    const std::string typed = std::string(72, 'a') + " @CLS@x@X0C";
    CallerChat(typed);
    EXPECT_EQ(ScreenRow(1), std::string(72, 'a'));
    EXPECT_EQ(ScreenRow(2), "@CLS@x@X0C");
    EXPECT_EQ(Attr(10, 2), 0x0B);
    std::string sent = Shown(Sent());
    EXPECT_NE(sent.find("@CLS@x@X0C"), std::string::npos);
    EXPECT_EQ(sent.find(Ansi("[2J")), std::string::npos);
    std::string captured = Captured();
    EXPECT_NE(captured.find("@CLS@x@X0C"), std::string::npos) << captured;
}

// With the name table, a typed name code would act when the moved word is
// printed again: "@HANGUP" drops the line, "@PAUSE" stops for the prompt.
TEST_F(LineChatTest, TypedNamesNeverActWhenTheyMove) {
    for (const std::string code : {"@HANGUP@x", "@PAUSE@xx", "@DELAY@xx"}) {
        Fresh();
        ScriptedFossil::calls.clear();
        CallerChat(std::string(68, 'a') + " " + code + "y");
        EXPECT_EQ(ScreenRow(2), code + "y") << code;
        EXPECT_EQ(ScriptedFossil::dtr, true) << code;
        std::vector<uint8_t> functions = ScriptedFossil::Functions();
        EXPECT_EQ(std::count(functions.begin(), functions.end(), 0x06), 0) << code;
        std::string sent = Shown(Sent());
        EXPECT_EQ(sent.find("More?"), std::string::npos) << code;
        EXPECT_NE(sent.find(code), std::string::npos) << code;
    }
}

// A replacement is the board's text: its codes act, also after a wrap moved it.
TEST_F(LineChatTest, ABoardReplacementKeepsItsColourWhenItMoves) {
    WordWrap({"_r_ _@X0Cred"});
    // "@X0Cred" from the board and ten typed letters fill the line to column
    // 78; the next letter moves the word, which is rubbed out by its 13 columns.
    SysopChat(std::string(60, 'a') + " r " + "xyzxyzxyzxq");
    EXPECT_EQ(ScreenRow(1), std::string(60, 'a'));
    EXPECT_EQ(ScreenRow(2), "redxyzxyzxyzxq");
    EXPECT_EQ(Attr(1, 2), 0x0C);
    EXPECT_EQ(Attr(14, 2), 0x0E);
    EXPECT_EQ(Sent().find("@X0C"), std::string::npos);
}

TEST_F(LineChatTest, StartAndEnd) {
    NodeNumber = 1;
    BbsConfig.NodeFileDir = fixture::BbsTree::NodeDir;
    tree.WriteTextFile(std::string(fixture::BbsTree::TextDir) + "\\CHATSTAR.ANS", {"Star file"});
    tree.WriteTextFile(std::string(fixture::BbsTree::TextDir) + "\\CHATSTA1.ANS", {"Sta1 file"});
    tree.WriteTextFile(std::string(fixture::BbsTree::TextDir) + "\\CHATEND.ANS", {"End file"});
    DoorInfo.ChatRequest = 1;
    DoorInfo.Language = 9;
    crt::PushKeys("hi\x1b");
    EXPECT_EQ(Chat([] { LineChat(2); }), std::nullopt);
    std::string sent = Shown(Sent());
    EXPECT_EQ(sent.find("Star file"), std::string::npos);
    EXPECT_LT(sent.find("Sta1 file"), sent.find("hi"));
    EXPECT_LT(sent.find("hi"), sent.find("End file"));
    EXPECT_EQ(DoorInfo.HasChatted, 1);
    EXPECT_EQ(DoorInfo.ChatRequest, 0);
    EXPECT_EQ(DoorInfo.Language, 1);
    EXPECT_EQ(DoorState().PagingOn, 1);
    fixture::Record node = fixture::ReadRecordBytes(
        tree.ReadFile(std::string(fixture::BbsTree::NodeDir) + "\\NODE.1"));
    EXPECT_EQ(node.Byte(fixture::node::Status), 17);

    crt::PushKeys("\x1b");
    EXPECT_EQ(Chat([] { LineChat(1); }), std::nullopt);
    EXPECT_NE(Sent().find("Star file"), std::string::npos);
}

TEST_F(LineChatTest, NoPagePromptInTheChat) {
    DoorInfo.UserLines = 10;
    SysopChat(std::string(30, '\r'));
    EXPECT_EQ(Sent().find("More"), std::string::npos);
}

// A backspace with nothing to take back sends the caller nothing either.
TEST_F(LineChatTest, BackspaceAtColumnOneSendsNothing) {
    SysopChat("\b");
    EXPECT_EQ(Sent().find(Ansi("[1D")), std::string::npos);
}

// Alt-V after a screenful of chat: the file's pages count from its first line.
TEST_F(LineChatTest, AltVAfterAScreenfulPagesFromTheFilesFirstLine) {
    DoorInfo.UserLines = 10;
    std::vector<std::string> lines;
    for (int i = 1; i <= 20; ++i)
        lines.push_back("Line " + std::to_string(i));
    tree.WriteTextFile("C:\\VELDAN\\TEXT\\INFO.ANS", lines);
    SysopChat(std::string(30, '\r') + Extended(47) + "C:\\VELDAN\\TEXT\\INFO\r" + "\r\r" + "x");
    std::string sent = Sent();
    size_t prompt = sent.find("More (Y/n/ns)?");
    ASSERT_NE(prompt, std::string::npos) << sent;
    EXPECT_NE(sent.rfind("Line 7\r\n", prompt), std::string::npos) << sent;
    EXPECT_EQ(sent.rfind("Line 8\r\n", prompt), std::string::npos) << sent;
}

TEST_F(LineChatTest, ChatTimeAndLog) {
    timer::UseFakeClock(1996, 3, 7, 10, 0, 30);
    DoorInfo.LogonTime = "10:00:00";
    DoorInfo.ChatSeconds = 60;
    DoorInfo.LongestChat = 100;
    // The caller's one key comes at 10:05:10.
    Watch().onCallerKey = [](size_t) { timer::AdvanceFakeClock(280 * 1000); };
    CallerChat("x");
    EXPECT_EQ(DoorInfo.ChatSeconds, 360);
    EXPECT_EQ(DoorInfo.LongestChat, 300);
    EXPECT_EQ(LogFile(),
              "10:00:30  Sysop started linechat.\r\n10:05:10  Sysop ended linechat.\r\n");

    // A shorter chat adds its time and leaves the longest alone.
    Watch().onCallerKey = nullptr;
    SysopChat("y");
    EXPECT_EQ(DoorInfo.ChatSeconds, 360);
    EXPECT_EQ(DoorInfo.LongestChat, 300);
}

TEST_F(LineChatTest, NothingLoggedOnALocalCall) {
    DoorInfo.LocalMode = 1;
    CallerTypes("c");
    crt::PushKeys("s\x1b");
    EXPECT_EQ(Chat([] { LineChat(1); }), std::nullopt);
    EXPECT_EQ(ScreenRow(1), "s");
    EXPECT_FALSE(tree.Exists(std::string(fixture::BbsTree::DataDirPath) + "\\LOG1.TXT"));
    EXPECT_EQ(ScriptedFossil::keys.size(), 1u);
}

// F1 and F2 start line chat from any key wait, which then gives Enter: an
// interrupted line ends with what was typed before.
TEST_F(LineChatTest, F1DuringLineInput) {
    tree.WriteTextFile(std::string(fixture::BbsTree::TextDir) + "\\CHATSTAR.ANS", {"Star file"});
    tree.WriteTextFile(std::string(fixture::BbsTree::TextDir) + "\\CHATSTA1.ANS", {"Sta1 file"});
    CallerTypes("abc");
    crt::PushKeys(Extended(59) + "hi\x1b");
    Str255 line;
    EXPECT_EQ(Chat([&] { line = ReadLine(12); }), std::nullopt);
    EXPECT_EQ(line.str(), "abc");
    EXPECT_EQ(DoorInfo.HasChatted, 1);
    std::string sent = Shown(Sent());
    EXPECT_LT(sent.find("abc"), sent.find("hi"));
    EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n");
    // F1 starts with CHATSTAR, F2 with CHATSTA1.
    EXPECT_NE(sent.find("Star file"), std::string::npos);
    EXPECT_EQ(sent.find("Sta1 file"), std::string::npos);

    crt::PushKeys(Extended(60) + "\x1b");
    EXPECT_EQ(Chat([] { EXPECT_EQ(WaitKey(), 13); }), std::nullopt);
    sent = Shown(Sent());
    EXPECT_NE(sent.find("Sta1 file"), std::string::npos);
    EXPECT_EQ(sent.find("Star file"), std::string::npos);
}

TEST_F(LineChatTest, LostCarrierEndsTheCall) {
    crt::PushKeys("a");
    Watch().onCallerKey = nullptr;
    CallerTypes("b");
    ScriptedFossil::carrier = false;
    EXPECT_EQ(Chat([] { LineChat(1); }), 0);
    EXPECT_EQ(DoorInfo.CarrierLost, 1);
    EXPECT_NE(LogFile().find("Sysop started linechat."), std::string::npos);
    EXPECT_EQ(LogFile().find("Sysop ended linechat."), std::string::npos);
}

}  // namespace
