// The sysop's terminal as today's terminals are: 80 columns and 24 rows, one
// fewer than the door's screen. A caller on a tcp: line queries a report of
// several pages; at every page the status line stands at the top of the
// sysop's pane. However the call ends (the sysop's hang-up, a lost carrier,
// an idle caller), the pane keeps the closing lines once the door is gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/serial_call.h"

namespace {

using e2e::HostEnd;
namespace door = fixture::door;

class SysopTerminal : public testing::Test {
  protected:
    void SetUp() override {
        if (!e2e::ProgramOnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
        node.tree.door.SetByte(door::StatusLineOn, 1);
        rcFile = node.tree.Root() + "/exit.code";
    }

    // The door in an 80x24 pane, on a tcp: line when serial is set, with the
    // command prefix (faketime) in front of it. The pane stays after the door.
    // With dial clear the caller does not call yet.
    testing::AssertionResult Start(bool serial, const std::string& prefix = "", bool dial = true) {
        if (serial) node.SetSerial(serial::Fossil);
        node.Write();
        e2e::DoorOptions options = node.Options();
        if (serial && !line.Prepare(options)) return testing::AssertionFailure() << line.Error();
        std::vector<std::pair<std::string, std::string>> env;
        for (const auto& [k, v] : options.env)
            if (k != "DOS_CONSOLE") env.push_back({k, v});
        env.push_back({"DOS_CONSOLE", "tty"});
        env.push_back({"TERM", "xterm-256color"});
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
        std::string door = FILTRACE_BINARY;
        std::string command = "cd '" + node.doorDir + "' && " + prefix + "'" + door +
                              "' 1; echo $? > '" + rcFile + "'; echo DOOR-ENDED; sleep 120";
        // A quick clock's door sleeps through its idle minutes: only its end counts.
        sysop.WatchPaneDoor(prefix.empty());
        if (!sysop.Start(command, env, 80, 24)) return testing::AssertionFailure() << "tmux";
        if (serial && dial && !line.Connect()) return testing::AssertionFailure() << line.Error();
        paneDoor = sysop.PaneDoor(prefix.empty());
        if (serial && dial) line.Caller().WatchDoor(paneDoor);
        return testing::AssertionSuccess();
    }
    std::string ExitCode() {
        int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
        while (e2e::ReadHostFile(rcFile).empty() && e2e::NowUs() < deadline)
            e2e::SleepMs(20);
        return e2e::ReadHostFile(rcFile);
    }
    // The door has ended: the pane holds the closing block above the shell's line.
    void ExpectClosingBlock(const std::string& reason) {
        ASSERT_TRUE(sysop.WaitFor("DOOR-ENDED", 30000)) << sysop.Capture();
        std::string pane = sysop.Capture();
        size_t banner = pane.find("(c) Filtrace project");
        size_t rule = pane.find(serial::Rule76);
        size_t closing = pane.find("■ " + reason);
        size_t end = pane.find("DOOR-ENDED");
        EXPECT_NE(banner, std::string::npos) << pane;
        EXPECT_LT(banner, rule) << pane;
        EXPECT_LT(rule, closing) << pane;
        EXPECT_LT(closing, end) << pane;
    }
    // The sysop's pane shows the text with both status rows at the top; with
    // atBottom, the text is on the pane's last row (the page's more prompt).
    void ExpectStatusRows(const std::string& text, bool atBottom) {
        ASSERT_TRUE(sysop.WaitFor(text)) << sysop.Capture();
        std::vector<std::string> rows = e2e::Lines(sysop.Capture());
        ASSERT_EQ(rows.size(), 24u);
        EXPECT_EQ(rows[0].rfind(" User:Test Caller", 0), 0u) << sysop.Capture();
        EXPECT_EQ(rows[1].rfind(" Location:Testville", 0), 0u) << sysop.Capture();
        if (!atBottom) return;
        size_t last = rows.size();
        while (last > 0 && rows[last - 1].empty())
            --last;
        ASSERT_GT(last, 2u);
        EXPECT_NE(rows[last - 1].find(text), std::string::npos) << sysop.Capture();
    }

    void PageThroughReport(const std::vector<std::string>& sysopKeysFirst, bool fiftyRows);

    e2e::DoorNode node;
    e2e::SerialLine line{HostEnd::Tcp};
    e2e::Tmux sysop;
    e2e::DoorWatch paneDoor;  // the door that the pane runs
    std::string rcFile;
};

// A caller's query of several pages; at each, the sysop's pane has both
// status rows at its top and the page's more prompt at its bottom.
// Fifty rows on the door's side leave rows below the first page out of sight.
void SysopTerminal::PageThroughReport(const std::vector<std::string>& sysopKeysFirst,
                                      bool fiftyRows) {
    std::vector<fixture::TransferEntry> downloads;
    for (int i = 0; i < 60; ++i)
        downloads.push_back(serial::Transfer("Caller " + std::to_string(i), int16_t(1000 + i)));
    node.tree.WriteTransfers("DOWNLOAD.DAT", downloads);
    ASSERT_TRUE(Start(true));
    e2e::CallerLine& caller = line.Caller();
    ASSERT_TRUE(caller.ReadUntil(serial::Prompt)) << caller.Received();
    ExpectStatusRows("to quit:", false);
    if (!sysopKeysFirst.empty()) {
        ASSERT_TRUE(sysop.SendKeys(sysopKeysFirst));
        e2e::SleepMs(300);  // taken at the prompt before the caller's name
    }
    ASSERT_TRUE(caller.Send("demo.zip\r"));
    const std::string more = e2e::DoorNode::MorePromptText;
    size_t pages = 0;
    for (;;) {
        // The next page's more prompt, or the summary after the last page.
        int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
        paneDoor.Begin();
        bool hopeless = false;
        while (e2e::CountOf(caller.Received(), more) == pages &&
               caller.Received().find("has been Downloaded") == std::string::npos &&
               e2e::NowUs() < deadline && !hopeless) {
            hopeless = !paneDoor.Hopeless().empty();
            caller.ReadFor(hopeless ? 1000 : 10);  // then what is still on its way
        }
        if (e2e::CountOf(caller.Received(), more) == pages) break;
        ++pages;
        SCOPED_TRACE(pages);
        ExpectStatusRows(more, true);
        if (pages == 1) {
            std::string pane = sysop.Capture();
            EXPECT_NE(pane.find("\u25B2"), std::string::npos) << "rows cut above\n" << pane;
            EXPECT_EQ(pane.find("\u25BC") != std::string::npos, fiftyRows) << pane;
        }
        ASSERT_TRUE(caller.Send(" "));
    }
    EXPECT_GE(pages, 2u);
    ASSERT_TRUE(caller.ReadUntil("has been Downloaded")) << caller.Received();
}

TEST_F(SysopTerminal, StatusLineAtEveryPageAndTheHangUpStaysReadable) {
    PageThroughReport({}, false);
    ASSERT_TRUE(sysop.SendKeys({"M-h"}));
    ExpectClosingBlock("Sysop hangup.");
    EXPECT_EQ(ExitCode(), "0\n");
}

// Alt-M: fifty rows of the door on the 24 of the terminal.
TEST_F(SysopTerminal, FiftyRowsKeepTheStatusLineInSightToo) {
    PageThroughReport({"M-m"}, true);
    ASSERT_TRUE(sysop.SendKeys({"M-x"}));
    ExpectClosingBlock("Sysop exit.");
    EXPECT_EQ(ExitCode(), "100\n");
}

TEST_F(SysopTerminal, LostCarrierStaysReadable) {
    ASSERT_TRUE(Start(true));
    e2e::CallerLine& caller = line.Caller();
    ASSERT_TRUE(caller.ReadUntil(serial::Prompt)) << caller.Received();
    ASSERT_TRUE(sysop.WaitFor("to quit:")) << sysop.Capture();
    line.Hangup();
    ExpectClosingBlock("Lost carrier");
    EXPECT_EQ(ExitCode(), "0\n");
}

// Five idle minutes pass in seconds on faketime's quick clock.
TEST_F(SysopTerminal, IdleTimeOutStaysReadable) {
    if (!e2e::ProgramOnPath("faketime")) GTEST_SKIP() << "faketime is not installed";
    node.tree.door.SetText(door::LogonTime, door::LogonTimeCap, "12:00:00");
    ASSERT_TRUE(Start(false, "faketime -f '@1996-03-07 12:00:10 x60' "));
    ASSERT_TRUE(sysop.WaitFor("to quit:")) << sysop.Capture();
    ExpectClosingBlock("User timeout");
    EXPECT_EQ(ExitCode(), "0\n");
}

// A tcp: node whose caller has not called yet: the window says so, the
// sysop's keys and the status line work, and the call is answered the moment
// it comes.
TEST_F(SysopTerminal, WaitingForACallKeepsTheSysopsKeysAndAnswersAtOnce) {
    ASSERT_TRUE(Start(true, "", false));
    const std::string waiting = "Waiting for a call on 127.0.0.1:" + std::to_string(line.TcpPort());
    ASSERT_TRUE(sysop.WaitFor(waiting)) << sysop.Capture();
    EXPECT_EQ(e2e::Lines(sysop.Capture())[0].rfind(" User:Test Caller", 0), 0u) << sysop.Capture();
    ASSERT_TRUE(sysop.SendKeys({"M-9"}));
    ASSERT_TRUE(sysop.WaitFor(" Hidden: No  Lines: 24")) << sysop.Capture();
    EXPECT_NE(sysop.Capture().find(waiting), std::string::npos);

    ASSERT_TRUE(line.Connect()) << line.Error();
    e2e::CallerLine& caller = line.Caller();
    caller.WatchDoor(paneDoor);
    ASSERT_TRUE(caller.ReadUntil(serial::Prompt, 5000)) << caller.Received();
    int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    while (sysop.Capture().find(waiting) != std::string::npos && e2e::NowUs() < deadline)
        e2e::SleepMs(20);
    EXPECT_EQ(sysop.Capture().find(waiting), std::string::npos) << sysop.Capture();
    ASSERT_TRUE(caller.Send("\r"));
    ASSERT_TRUE(sysop.WaitFor("DOOR-ENDED")) << sysop.Capture();
    EXPECT_EQ(ExitCode(), "0\n");
}

TEST_F(SysopTerminal, SysopExitWhileTheNodeWaitsForItsCall) {
    ASSERT_TRUE(Start(true, "", false));
    ASSERT_TRUE(sysop.WaitFor("Waiting for a call on")) << sysop.Capture();
    ASSERT_TRUE(sysop.SendKeys({"M-x"}));
    ExpectClosingBlock("Sysop exit.");
    EXPECT_EQ(ExitCode(), "100\n");
    EXPECT_EQ(sysop.Capture().find("Waiting for a call"), std::string::npos) << sysop.Capture();
}

TEST_F(SysopTerminal, SysopHangUpWhileTheNodeWaitsForItsCall) {
    ASSERT_TRUE(Start(true, "", false));
    ASSERT_TRUE(sysop.WaitFor("Waiting for a call on")) << sysop.Capture();
    ASSERT_TRUE(sysop.SendKeys({"M-h"}));
    ExpectClosingBlock("Sysop hangup.");
    EXPECT_EQ(ExitCode(), "0\n");
}

}  // namespace
