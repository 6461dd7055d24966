// A sysop attaches to a headless door in the middle of a call: in tmux,
// `filtrace attach` shows the door's screen with its status line, detaching
// and attaching again keep the call, a second sysop is refused, and Alt-H
// pressed there ends the call. What the attached terminal showed last is
// what DOS_SCREEN_DUMP holds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/serial_call.h"

namespace {

using e2e::HostEnd;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

// True when the dump's rows, up to its last non-blank one, stand one under
// another somewhere in the pane's history.
bool PaneHoldsDump(const std::string& pane, const std::string& dump) {
    std::vector<std::string> rows = Lines(dump), seen = Lines(pane);
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    if (rows.empty()) return false;
    for (size_t start = 0; start + rows.size() <= seen.size(); ++start) {
        size_t i = 0;
        while (i < rows.size() && seen[start + i] == rows[i])
            ++i;
        if (i == rows.size()) return true;
    }
    return false;
}

std::string AttachCommand(const std::string& socket) {
    return std::string(FILTRACE_BINARY) + " attach " + socket + "; echo \"EXIT=$?\"";
}

TEST(AttachConsole, SysopAttachesDetachesAndHangsUp) {
    if (!e2e::ProgramOnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    serial::DoorCall call;
    call.node.SetSerial(serial::Fossil);
    call.node.tree.door.SetText(fixture::door::UserName, fixture::door::UserNameCap,
                                "Vera Attached");
    call.node.tree.door.SetByte(fixture::door::StatusLineOn, 1);
    call.node.tree.WriteTransfers("DOWNLOAD.DAT", {serial::Transfer("Una Downer", 1800)});
    std::string socket = call.node.tree.Root() + "/console.sock";
    call.node.Write();
    e2e::DoorOptions options = call.node.Options();
    for (auto& [key, value] : options.env)
        if (key == "DOS_CONSOLE") value = "unix:" + socket;
    call.line = std::make_unique<e2e::SerialLine>(HostEnd::SocketPair);
    ASSERT_TRUE(call.line->Prepare(options)) << call.line->Error();
    ASSERT_TRUE(call.door.Start(options)) << call.door.Error();
    ASSERT_TRUE(call.line->Connect());
    ASSERT_TRUE(call.Await(serial::Prompt));

    // Mid-call: the sysop attaches and sees the status line and the prompt.
    {
        e2e::Tmux sysop;
        ASSERT_TRUE(sysop.Start(AttachCommand(socket)));
        ASSERT_TRUE(sysop.WaitFor("User:Vera Attached")) << sysop.Capture();
        ASSERT_TRUE(sysop.WaitFor("Enter Filename or ENTER to quit:")) << sysop.Capture();
        e2e::Terminal drawn;
        sysop.Draw(drawn);
        // The status line in its colours: white (15) on blue (1).
        EXPECT_EQ(drawn.At(0, 1).fg, 15);
        EXPECT_EQ(drawn.At(0, 1).bg, 1);
        ASSERT_TRUE(sysop.SendKeys({"C-]"}));
        ASSERT_TRUE(sysop.WaitFor("EXIT=0")) << sysop.Capture();
        EXPECT_NE(sysop.CaptureHistory().find("filtrace attach: detached; the door goes on"),
                  std::string::npos)
            << sysop.CaptureHistory();
    }
    ASSERT_TRUE(call.door.Running());

    // The call goes on meanwhile.
    size_t from = call.Caller().Received().size();
    ASSERT_TRUE(call.Caller().Send("demo.zip\r"));
    ASSERT_TRUE(call.Caller().ReadUntil(e2e::DoorNode::MorePromptText, e2e::WaitLimitMs, from));

    // Attached again: the report the caller got is on the sysop's screen.
    e2e::Tmux sysop("set -g alternate-screen off\n");
    ASSERT_TRUE(sysop.Start(AttachCommand(socket)));
    ASSERT_TRUE(sysop.WaitFor("Una Downer")) << sysop.Capture();
    ASSERT_TRUE(sysop.WaitFor(e2e::DoorNode::MorePromptText)) << sysop.Capture();

    // A second sysop is refused; the first stays attached.
    {
        e2e::Tmux other;
        ASSERT_TRUE(other.Start(AttachCommand(socket)));
        ASSERT_TRUE(other.WaitFor("EXIT=1")) << other.Capture();
        EXPECT_NE(other.CaptureHistory().find(
                      "filtrace attach: another sysop is attached to this console"),
                  std::string::npos)
            << other.CaptureHistory();
    }

    // The sysop's key ends the call: the caller is hung up, the door ends
    // with 0, and the attached terminal showed the dump's screen.
    ASSERT_TRUE(sysop.SendKeys({"M-h"}));
    EXPECT_TRUE(call.Caller().SawHangup(e2e::WaitLimitMs));
    EXPECT_EQ(call.door.Wait(), 0) << call.door.Stderr();
    ASSERT_TRUE(sysop.WaitFor("EXIT=0")) << sysop.Capture();
    std::string dump = call.node.Dump();
    EXPECT_NE(dump.find("Sysop hangup."), std::string::npos) << dump;
    EXPECT_TRUE(PaneHoldsDump(sysop.CaptureHistory(), dump))
        << "pane:\n"
        << sysop.CaptureHistory() << "\ndump:\n"
        << dump;
    EXPECT_NE(sysop.CaptureHistory().find("filtrace attach: the door has closed its console"),
              std::string::npos)
        << sysop.CaptureHistory();
}

}  // namespace
