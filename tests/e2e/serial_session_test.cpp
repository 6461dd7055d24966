// A caller on the line of the built door, through either driver and every
// kind of host end: the prompt and the report reach the caller's terminal,
// and an empty answer ends with the call still up.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::HostEnd;

constexpr int Fossil = 1;
constexpr int Uart = 2;
constexpr const char* Prompt = "Enter Filename or";

using SessionCase = std::tuple<int, HostEnd, std::string>;

class SerialSession : public testing::TestWithParam<SessionCase> {
  protected:
    void SetUp() override {
        auto [driver, end, suffix] = GetParam();
        if (end == HostEnd::Pty && !e2e::ProgramOnPath("socat")) GTEST_SKIP() << "no socat";
        node.SetSerial(driver);
        node.Write();
        options = node.Options();
        line = std::make_unique<e2e::SerialLine>(end, suffix);
        ASSERT_TRUE(line->Prepare(options)) << line->Error();
        ASSERT_TRUE(door.Start(options)) << door.Error();
        ASSERT_TRUE(line->Connect()) << line->Error();
    }
    e2e::DoorNode node;
    e2e::DoorOptions options;
    std::unique_ptr<e2e::SerialLine> line;
    e2e::Process door;
};

TEST_P(SerialSession, QueryAndNormalEndLeaveTheCallUp) {
    e2e::CallerLine& caller = line->Caller();
    ASSERT_TRUE(caller.ReadUntil(Prompt)) << caller.Received() << door.Stderr();
    ASSERT_TRUE(caller.Send("NOSUCH.ZIP\r"));
    // The summary of an empty query, then the pause before the next prompt.
    ASSERT_TRUE(caller.ReadUntil("NOSUCH.ZIP")) << caller.Received();
    for (int i = 0; i < 3 && door.Running(); ++i) {
        caller.ReadFor(200);
        caller.Send("\r");
    }
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
    if (line->HoldsDoorEnd()) {
        EXPECT_FALSE(caller.SawHangup(100)) << "the normal end leaves the call up";
    }
    if (e2e::HaveTerminal()) {
        EXPECT_TRUE(caller.Screen().Find("ENTER to quit").has_value()) << caller.Screen().Text();
    }
}

std::string Name(const testing::TestParamInfo<SessionCase>& info) {
    auto [driver, end, suffix] = info.param;
    std::string name = std::string(driver == Fossil ? "Fossil" : "Uart") + e2e::HostEndName(end);
    for (char c : suffix)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Lines, SerialSession,
                         testing::Values(SessionCase{Fossil, HostEnd::SocketPair, ""},
                                         SessionCase{Uart, HostEnd::SocketPair, ""},
                                         SessionCase{Fossil, HostEnd::Tcp, ",telnet"},
                                         SessionCase{Uart, HostEnd::Tcp, ",telnet"},
                                         SessionCase{Uart, HostEnd::Tcp, ",telnet,utf8"},
                                         SessionCase{Fossil, HostEnd::Stdio, ""},
                                         SessionCase{Uart, HostEnd::Stdio, ""},
                                         SessionCase{Fossil, HostEnd::Pty, ""},
                                         SessionCase{Uart, HostEnd::Pty, ""}),
                         Name);

// A real telnet client in a tmux pane runs a query and an empty answer ends
// the door, which closes the connection on its way out.
TEST(SerialTelnetClient, QueryFromARealClient) {
    if (!e2e::ProgramOnPath("telnet") || !e2e::ProgramOnPath("tmux")) GTEST_SKIP();
    e2e::DoorNode node;
    node.SetSerial(Uart);
    node.Write();
    e2e::DoorOptions options = node.Options();
    std::string port = std::to_string(e2e::FreeTcpPort());
    options.env.push_back({"DOS_COM1", "tcp:127.0.0.1:" + port + ",telnet"});
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    e2e::Tmux tmux;
    // The client dials until the door listens.
    ASSERT_TRUE(tmux.Start("for i in $(seq 100); do telnet 127.0.0.1 " + port +
                           " && break; sleep 0.1; done; sleep 60"));
    ASSERT_TRUE(tmux.WaitFor("Enter Filename")) << tmux.Capture();
    ASSERT_TRUE(tmux.SendLiteral("NOSUCH.ZIP"));
    ASSERT_TRUE(tmux.SendKeys({"Enter"}));
    ASSERT_TRUE(tmux.WaitFor("NOSUCH.ZIP")) << tmux.Capture();
    for (int i = 0; i < 3 && door.Running(); ++i) {
        e2e::SleepMs(200);
        tmux.SendKeys({"Enter"});
    }
    EXPECT_EQ(door.Wait(), 0) << door.Stderr() << tmux.Capture();
    EXPECT_TRUE(tmux.WaitFor("Connection closed")) << tmux.Capture();
}

}  // namespace
