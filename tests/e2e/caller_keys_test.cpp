// Callers on today's clients: the real telnet client and socat in a tmux
// pane type a file name with Backspace (DEL), Delete, F1 and an Enter that
// ends in CR LF; the name that reaches the door holds none of it. After the
// report's "@CLS@" the caller's terminal shows the next prompt at the top, as
// a DOS ANSI terminal does.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/serial_call.h"

namespace {

using e2e::HostEnd;
using serial::DoorCall;

// The summary of a query for DEMO.ZIP with one download.
constexpr const char* Summary = "File [DEMO.ZIP] has been Downloaded [1]";

struct ClientCase {
    const char* name;
    const char* suffix;  // of the door's tcp: line
    const char* client;  // the command in the caller's pane; PORT is the door's port
};

const ClientCase clientCases[] = {
    {"TelnetClient", ",telnet", "telnet 127.0.0.1 PORT"},
    // Raw keys, no telnet: the pane's keys go out as the terminal sends them.
    {"Socat", "", "socat -,raw,echo=0 TCP:127.0.0.1:PORT"},
};

class CallerClient : public testing::TestWithParam<ClientCase> {};

TEST_P(CallerClient, DeleteKeysAndLineEndsLeaveNothingStrayInTheName) {
    const ClientCase& c = GetParam();
    if (!e2e::ProgramOnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    std::string program = std::string(c.client).substr(0, std::string(c.client).find(' '));
    if (!e2e::ProgramOnPath(program)) GTEST_SKIP() << program << " is not installed";
    e2e::DoorNode node;
    node.SetSerial(serial::Fossil);
    node.tree.WriteTransfers("DOWNLOAD.DAT", {serial::Transfer("Bob Fetcher", 1000)});
    node.Write();
    e2e::DoorOptions options = node.Options();
    e2e::SerialLine line(HostEnd::Tcp, c.suffix);
    ASSERT_TRUE(line.Prepare(options)) << line.Error();
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    ASSERT_TRUE(e2e::WaitListening(line.TcpPort())) << door.Stderr();
    std::string command = c.client;
    command.replace(command.find("PORT"), 4, std::to_string(line.TcpPort()));
    e2e::Tmux client;
    ASSERT_TRUE(client.Start(command));
    ASSERT_TRUE(client.WaitFor("to quit:")) << client.Capture() << door.Stderr();

    // Backspace sends DEL; Delete ESC [3~ and F1 ESC OP from the pane's terminal.
    ASSERT_TRUE(client.SendLiteral("demo.zix"));
    ASSERT_TRUE(client.SendKeys({"BSpace"}));
    ASSERT_TRUE(client.SendLiteral("p"));
    ASSERT_TRUE(client.SendKeys({"DC", "F1", "Left"}));
    ASSERT_TRUE(client.WaitFor("to quit: demo.zip")) << client.Capture();
    // Enter as CR LF: the LF must not answer the more prompt after the report.
    ASSERT_TRUE(client.SendKeys({"C-m", "C-j"}));
    ASSERT_TRUE(client.WaitFor(Summary)) << client.Capture() << door.Stderr();
    ASSERT_TRUE(client.WaitFor(e2e::DoorNode::MorePromptText)) << client.Capture();
    e2e::SleepMs(300);
    std::string pane = client.Capture();
    EXPECT_NE(pane.find("to quit: demo.zip\n"), std::string::npos) << pane;
    EXPECT_NE(pane.find(e2e::DoorNode::MorePromptText), std::string::npos)
        << "the prompt waits for a key:\n"
        << pane;
    EXPECT_EQ(e2e::CountOf(pane, "to quit:"), 1u) << pane;

    ASSERT_TRUE(client.SendLiteral(" "));
    ASSERT_TRUE(client.WaitFor("to quit:")) << client.Capture();
    ASSERT_TRUE(client.SendKeys({"C-m"}));
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Clients, CallerClient, testing::ValuesIn(clientCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On every kind of line, the prompt after the report's "@CLS@" stands at the
// top of the caller's ANSI terminal, as on a DOS ANSI terminal.
class ClearScreen : public testing::TestWithParam<HostEnd> {};

TEST_P(ClearScreen, PromptAtTheTopAfterTheClear) {
    if (!e2e::HaveTerminal()) GTEST_SKIP() << "built without libvterm";
    DoorCall call;
    call.node.SetSerial(serial::Uart);
    call.node.tree.WriteTransfers("DOWNLOAD.DAT", {serial::Transfer("Bob Fetcher", 1000)});
    ASSERT_TRUE(call.Start(GetParam()));
    ASSERT_TRUE(call.Await(serial::Prompt));
    ASSERT_TRUE(call.Caller().Send("demo.zip\r"));
    ASSERT_TRUE(call.Await(e2e::DoorNode::MorePromptText));
    auto before = call.Caller().Screen().Cursor();
    EXPECT_GT(before.first, 3) << call.Caller().Screen().Text();
    ASSERT_TRUE(call.Caller().Send(" "));
    ASSERT_TRUE(call.Await(serial::Prompt, 2));
    e2e::Terminal& screen = call.Caller().Screen();
    auto prompt = screen.Find("Enter Filename");
    ASSERT_TRUE(prompt) << screen.Text();
    // The door ends the "@CLS@" line, so its prompt is on the second row.
    EXPECT_EQ(prompt->first, 1) << screen.Text();
    EXPECT_EQ(screen.Row(0), "") << screen.Text();
    EXPECT_EQ(screen.Find("Bob Fetcher"), std::nullopt) << screen.Text();
    ASSERT_TRUE(call.Caller().Send("\r"));
    EXPECT_EQ(call.door.Wait(), 0) << call.door.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Lines, ClearScreen,
                         testing::Values(HostEnd::SocketPair, HostEnd::Tcp, HostEnd::Stdio,
                                         HostEnd::Pty),
                         [](const auto& info) {
                             return std::string(e2e::HostEndName(info.param));
                         });

}  // namespace
