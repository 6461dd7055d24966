// Callers on today's clients: the real telnet client and socat in a tmux
// pane type a file name with Backspace (DEL), Delete, F1 and an Enter that
// ends in CR LF; the name that reaches the door holds none of it. socat, nc
// and plink from a pipe end each line with LF alone, every one an Enter. After the
// report's "@CLS@" the caller's terminal shows the next prompt at the top, as
// a DOS ANSI terminal does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/serial_call.h"

namespace {

using e2e::HostEnd;
using serial::DoorCall;

// The summary of a query for DEMO.ZIP with one download.
constexpr const char* Summary = "File [DEMO.ZIP] has been Downloaded [1]";

struct ClientCase {
    const char* name;
    const char* suffix;              // of the door's tcp: line
    const char* client;              // the command in the caller's pane; PORT is the door's port
    std::vector<std::string> enter;  // the keys of one Enter
    const char* telnetrc;            // the client's settings, when it has some
};

const ClientCase clientCases[] = {
    // Enter is CR NUL in telnet's character mode, CR LF after "toggle crlf".
    {"TelnetClient", ",telnet", "telnet 127.0.0.1 PORT", {"C-m"}, nullptr},
    {"TelnetClientCrLf", ",telnet", "telnet 127.0.0.1 PORT", {"C-m"}, "127.0.0.1\n toggle crlf\n"},
    // Raw keys, no telnet: the pane's keys go out as the terminal sends them.
    {"Socat", "", "socat -,raw,echo=0 TCP:127.0.0.1:PORT", {"C-m", "C-j"}, nullptr},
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
    std::string home = e2e::TempDir("client-home");
    if (c.telnetrc) {
        std::ofstream(home + "/.telnetrc") << c.telnetrc;
    }
    e2e::Tmux client;
    client.WatchDoor(door);
    ASSERT_TRUE(client.Start(command, {{"HOME", home}}));
    ASSERT_TRUE(client.WaitFor("to quit:")) << client.Capture() << door.Stderr();

    // Backspace sends DEL; Delete ESC [3~ and F1 ESC OP from the pane's terminal.
    ASSERT_TRUE(client.SendLiteral("demo.zix"));
    ASSERT_TRUE(client.SendKeys({"BSpace"}));
    ASSERT_TRUE(client.SendLiteral("p"));
    ASSERT_TRUE(client.SendKeys({"DC", "F1", "Left"}));
    ASSERT_TRUE(client.WaitFor("to quit: demo.zip")) << client.Capture();
    // The line end's second byte must not answer the more prompt after the report.
    ASSERT_TRUE(client.SendKeys(c.enter));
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
    ASSERT_TRUE(client.SendKeys(c.enter));
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
    e2e::RemoveTree(home);
}

INSTANTIATE_TEST_SUITE_P(Clients, CallerClient, testing::ValuesIn(clientCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Clients that end a line with a bare LF, their standard input a pipe as in
// a shell's pipeline: every LF is an Enter. The file name, the more prompt
// after its report, and the empty answer that ends the door are three LFs,
// each sent once the door has shown what it answers.
struct LfClientCase {
    const char* name;
    std::vector<std::string> command;  // PORT is the door's port
};

const LfClientCase lfClientCases[] = {
    {"Socat", {"socat", "-", "TCP:127.0.0.1:PORT"}},
    {"Nc", {"nc", "127.0.0.1", "PORT"}},
    {"PlinkRaw", {"plink", "-raw", "-batch", "-P", "PORT", "127.0.0.1"}},
};

class LfClient : public testing::TestWithParam<LfClientCase> {};

TEST_P(LfClient, EveryEnterCounts) {
    const LfClientCase& c = GetParam();
    if (!e2e::ProgramOnPath(c.command[0])) GTEST_SKIP() << c.command[0] << " is not installed";
    e2e::DoorNode node;
    node.SetSerial(serial::Fossil);
    node.Write();
    e2e::DoorOptions options = node.Options();
    e2e::SerialLine line(HostEnd::Tcp);
    ASSERT_TRUE(line.Prepare(options)) << line.Error();
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    ASSERT_TRUE(e2e::WaitListening(line.TcpPort())) << door.Stderr();

    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    e2e::DoorOptions client;
    client.program = c.command[0];
    client.args.clear();
    for (size_t i = 1; i < c.command.size(); ++i) {
        std::string arg = c.command[i];
        if (size_t at = arg.find("PORT"); at != std::string::npos)
            arg.replace(at, 4, std::to_string(line.TcpPort()));
        client.args.push_back(arg);
    }
    client.fds = {{0, in[0]}, {1, out[1]}};
    e2e::Process clientProcess;
    bool started = clientProcess.Start(client);
    close(in[0]);
    close(out[1]);
    e2e::CallerLine caller(out[0], in[1]);
    ASSERT_TRUE(started) << clientProcess.Error();

    ASSERT_TRUE(caller.ReadUntil(serial::Prompt)) << caller.Received() << clientProcess.Stderr();
    ASSERT_TRUE(caller.Send("rules.txt\n"));
    ASSERT_TRUE(caller.ReadUntil(e2e::DoorNode::MorePromptText)) << caller.Received();
    size_t more = caller.Received().size();
    ASSERT_TRUE(caller.Send("\n"));
    ASSERT_TRUE(caller.ReadUntil(serial::Prompt, e2e::WaitLimitMs, more))
        << "the more prompt took no LF:\n"
        << caller.Received();
    ASSERT_TRUE(caller.Send("\n"));
    EXPECT_EQ(door.Wait(), 0) << "the empty answer took no LF:\n"
                              << caller.Received() << door.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Clients, LfClient, testing::ValuesIn(lfClientCases),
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
