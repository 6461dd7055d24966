// ChatKey: line chat's key from the local keyboard, with its own smaller set
// of sysop keys.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kit/sysop/sysop_keys.h"
#include "tests/kit/chat_fixture.h"

namespace {

// Puts keys into the emulated local keyboard, calls ChatKey once for each and checks the byte it
// returns together with the door state it changed. A plain character comes back as itself, a
// command key as 0 or, when it ends the chat, as 27. The keys act on globals, so SetUp and the
// table loop put the flags, status page and window into a known state before ChatKey runs. The
// later tests cover the time limit, the keys that end the program and a byte waiting on the
// caller's line.
class ChatKeyTest : public ChatTest {
  protected:
    void SetUp() override {
        ChatTest::SetUp();
        DoorInfo.StatusLineOn = 1;
        DoorState().StatusPage = 1;
        crt::Window(1, 3, 80, 25);
    }
};

TEST_F(ChatKeyTest, KeysAndResults) {
    struct Case {
        std::string name;
        std::string keys;
        uint8_t result;
        std::function<bool()> effect;  // true when the key did what it should
    };
    // In seconds: PgUp must leave 3900 here and PgDn 3300.
    const int32_t allowed = 3600;
    const std::vector<Case> cases = {
        {"a character", "a", 'a', nullptr},
        {"ESC", "\x1b", 27, nullptr},
        {"a bell", "\a", 7, nullptr},
        {"F1 ends the chat", Extended(59), 27, nullptr},
        {"Alt-S flips the S flag", Extended(31), 0, [] { return DoorInfo.FlagS == 1; }},
        {"F2 is no key here", Extended(60), 0, [] { return DoorInfo.HasChatted == 0; }},
        {"F3 is no key here", Extended(61), 0, [] { return DoorInfo.HasChatted == 0; }},
        {"F7 is no key here", Extended(65), 0, [] { return DoorInfo.FlagC == 0; }},
        {"Alt-I is no key here", Extended(23), 0, [] { return DoorState().StatusPage == 1; }},
        {"Alt-M is no key here", Extended(50), 0, [] { return DoorState().ScreenLines == 25; }},
        {"Alt-G is no key here", Extended(34), 0, [] { return DoorState().FileShowOff == 0; }},
        {"Alt-C flips the C flag", Extended(46), 0, [] { return DoorInfo.FlagC == 1; }},
        {"Alt-F flips the F flag", Extended(33), 0, [] { return DoorInfo.FlagF == 1; }},
        {"Alt-A switches the emulation", Extended(30), 0,
         [] { return DoorInfo.Emulation == "ASC"; }},
        {"Alt-5 picks page 5", Extended(124), 0, [] { return DoorState().StatusPage == 5; }},
        {"F10 hides the status line", Extended(68), 0, [] { return DoorInfo.StatusLineOn == 0; }},
        {"PgUp adds five minutes", Extended(73), 0,
         [=] { return DoorState().TimeAllowed == allowed + 300; }},
        {"PgDn takes five minutes", Extended(81), 0,
         [=] { return DoorState().TimeAllowed == allowed - 300; }},
        {"a cursor key", Extended(72), 0, nullptr},
    };
    for (const Case& c : cases) {
        // The Alt keys flip a flag instead of setting it, so a 1 left by an earlier case would
        // make the next press give 0.
        DoorInfo.FlagS = DoorInfo.FlagC = DoorInfo.FlagF = DoorInfo.HasChatted = 0;
        DoorInfo.Emulation = "ANS";
        DoorInfo.StatusLineOn = 1;
        DoorState().StatusPage = 1;
        DoorState().TimeAllowed = allowed;
        DoorState().FileShowOff = 0;
        crt::Window(1, 3, 80, 25);
        // For F1 the queue holds 0, 59 and k: ChatKey must take both bytes of the extended key and
        // leave the k.
        crt::PushKeys(c.keys + "k");
        EXPECT_EQ(ChatKey(), c.result) << c.name;
        if (c.effect) {
            EXPECT_TRUE(c.effect()) << c.name;
        }
        // Nothing waits for a further key.
        EXPECT_EQ(crt::ReadKey(), 'k') << c.name;
        EXPECT_EQ(DoorState().KeySource, 1) << c.name;
    }
}

TEST_F(ChatKeyTest, PgUpStopsAtTheLargestTime) {
    // Adding 300 here would overflow an int32_t, so the time has to stay at 2147483647.
    DoorState().TimeAllowed = std::numeric_limits<int32_t>::max();
    crt::PushKeys(Extended(73));
    EXPECT_EQ(ChatKey(), 0);
    EXPECT_EQ(DoorState().TimeAllowed, std::numeric_limits<int32_t>::max());
}

TEST_F(ChatKeyTest, MacrosHangUpAndExit) {
    BbsConfig.SysopMacros[0] = "@X0FHello from the sysop";
    // The macro starts with a colour code, so the bytes sent are compared after Shown has dropped
    // the colour sequences.
    crt::PushKeys(Extended(84));
    EXPECT_EQ(ChatKey(), 0);
    EXPECT_NE(Shown(Sent()).find("Hello from the sysop"), std::string::npos);
    crt::PushKeys(Extended(35));
    EXPECT_EQ(EndCode([] { ChatKey(); }), 0);
    crt::PushKeys(Extended(45));
    EXPECT_EQ(EndCode([] { ChatKey(); }), 100);
}

// The caller's byte that waits when the sysop presses a key stays for the
// caller's turn: it is neither taken as the sysop's key nor lost.
TEST_F(ChatKeyTest, TheCallersByteStaysOnTheLine) {
    // ESC is told apart from the s by its result: reading the line first would give 27 and leave
    // no key queued.
    CallerTypes("\x1b");
    crt::PushKeys("s");
    EXPECT_EQ(ChatKey(), 's');
    EXPECT_EQ(ScriptedFossil::keys.size(), 1u);
}

}  // namespace
