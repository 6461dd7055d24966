// The host's record of each call: the node's state file while it lasts, one
// whole line in the call log at its end (and in the journal under systemd),
// with what the door knows and what only the host sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/serial_call.h"

namespace {

const char* const LinePattern =
    "start=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d end=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d "
    "node=(\\d+) caller=\"((?:[^\"\\\\]|\\\\.)*)\" line=\"([^\"]*)\"(?: peer=\"([^\"]*)\")? "
    "driver=(\\S+) exit=(\\d+) reason=\"([^\"]*)\" minutes=(\\d+) in=(\\d+) out=(\\d+)"
    "(?: terminal=\"([^\"]*)\")?\n";

struct LogLine {
    std::string node, caller, line, peer, driver, exit, reason;
    int minutes = -1;
    uint64_t in = 0, out = 0;
    std::string terminal;
};

// The log's lines; a line that is not whole or not of the form fails.
std::vector<LogLine> ReadLog(const std::string& path) {
    std::string text = e2e::ReadHostFile(path);
    std::vector<LogLine> lines;
    std::regex form(LinePattern);
    auto begin = std::sregex_iterator(text.begin(), text.end(), form);
    size_t covered = 0;
    for (auto m = begin; m != std::sregex_iterator(); ++m) {
        EXPECT_EQ(size_t(m->position()), covered) << "not a log line at " << covered << ":\n"
                                                  << text;
        covered = size_t(m->position() + m->length());
        lines.push_back({(*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5], (*m)[6], (*m)[7],
                         std::stoi((*m)[8]), std::stoull((*m)[9]), std::stoull((*m)[10]),
                         (*m)[11]});
    }
    EXPECT_EQ(covered, text.size()) << text;
    return lines;
}

bool AwaitText(const std::string& path, const std::string& text) {
    int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    while (e2e::ReadHostFile(path).find(text) == std::string::npos)
        if (e2e::NowUs() > deadline)
            return false;
        else
            e2e::SleepMs(10);
    return true;
}

// A local call ended by the caller or by a signal: the log where the sysop
// set it, the state file while the call lasts, the journal's copy.
TEST(CallLog, LocalCallsEndsAndTheJournal) {
    struct Case {
        const char* name;
        bool signal;
        const char* exit;
        const char* reason;
    };
    const Case cases[] = {
        {"empty name", false, "0", ""},
        {"SIGTERM", true, "143", "Ended by SIGTERM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::DoorNode node;
        // The caller's name is the BBS's text: a quote must not end its value.
        node.tree.door.SetText(fixture::door::UserName, fixture::door::UserNameCap,
                               "Al \"Q\" Caller\\");
        node.Write();
        std::string root = node.tree.Root();
        std::string fifo = root + "/keys", journal = root + "/journal";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int err = open(journal.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        struct stat st {};
        ASSERT_EQ(fstat(err, &st), 0);
        e2e::DoorOptions options = node.Options();
        options.env.push_back({"DOS_KEYBOARD", fifo});
        options.env.push_back({"FILTRACE_CALL_LOG", root + "/calls.{node}"});
        options.env.push_back(
            {"JOURNAL_STREAM", std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)});
        options.fds = {{2, err}};
        e2e::Process door;
        ASSERT_TRUE(door.Start(options)) << door.Error();
        close(err);
        int keys = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        std::string state = node.tree.HostPath("C:\\VELDAN\\NODEINFO.1");
        ASSERT_TRUE(AwaitText(state, "caller=Al \"Q\" Caller\\\n")) << e2e::ReadHostFile(journal);
        std::string info = e2e::ReadHostFile(state);
        EXPECT_NE(info.find("pid=" + std::to_string(door.Pid()) + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("driver=local\n"), std::string::npos) << info;
        if (c.signal)
            ASSERT_EQ(kill(door.Pid(), SIGTERM), 0);
        else
            ASSERT_EQ(write(keys, "\r", 1), 1);
        EXPECT_EQ(door.Wait(), std::stoi(c.exit));
        close(keys);
        EXPECT_FALSE(std::filesystem::exists(state)) << "the state file outlived the call";

        std::vector<LogLine> lines = ReadLog(root + "/calls.1");
        ASSERT_EQ(lines.size(), 1u);
        const LogLine& line = lines[0];
        EXPECT_EQ(line.node, "1");
        EXPECT_EQ(line.caller, "Al \\\"Q\\\" Caller\\\\");
        EXPECT_EQ(line.line, "local");
        EXPECT_EQ(line.peer, "");
        EXPECT_EQ(line.driver, "local");
        EXPECT_EQ(line.exit, c.exit);
        EXPECT_EQ(line.reason, c.reason);
        EXPECT_LE(line.minutes, 1);
        EXPECT_EQ(line.in + line.out, 0u);
        EXPECT_EQ(line.terminal, "") << "a local call has no line to look";
        std::string logged = e2e::ReadHostFile(root + "/calls.1");
        EXPECT_NE(e2e::ReadHostFile(journal).find("<6>filtrace: call " + logged), std::string::npos)
            << e2e::ReadHostFile(journal);
        // Beside the node's lock only when the sysop sets no path.
        EXPECT_FALSE(std::filesystem::exists(node.tree.HostPath("C:\\VELDAN\\CALLLOG.1")));
    }
}

// Callers of the socat recipe: each call's line beside its node's lock,
// with the caller's address, the bytes each way, and what the recipe's
// `,auto` line found of the caller's terminal (these callers never answer
// its probe).
TEST(CallLog, SocatCallersEachGetALine) {
    if (!e2e::ProgramOnPath("socat")) GTEST_SKIP() << "socat is not installed";
    e2e::DoorNode node;
    node.SetSerial(serial::Fossil);
    const std::string names[] = {"Ann Caller", "Bob Caller"};
    for (int n = 1; n <= 2; ++n) {
        node.tree.door.SetText(fixture::door::UserName, fixture::door::UserNameCap, names[n - 1]);
        node.Write(n);
    }
    std::string root = node.tree.Root();
    std::string conf = root + "/door.conf";
    std::ofstream(conf) << "DOS_DRIVE_C=" << root << "\nVELDAN='C:\\VELDAN'\n"
                        << "FILTRACE_DIR=" << node.doorDir << "\n"
                        << "FILTRACE=" << FILTRACE_BINARY << "\nFILTRACE_NODES=1-2\n"
                        << "DOS_COM1=stdio,telnet,auto\n"
                        << "FILTRACE_BUSY_TEXT=" << root << "/busy.txt\n";
    std::ofstream(root + "/busy.txt") << "Lantern Point is full.\nTry at nine.\n";
    int port = e2e::FreeTcpPort();
    e2e::DoorOptions listener;
    listener.program = std::string(FILTRACE_SOURCE_DIR) + "/contrib/filtrace-socat";
    listener.args = {std::to_string(port), "2"};
    listener.env = {{"FILTRACE_DOOR", std::string(FILTRACE_SOURCE_DIR) + "/contrib/filtrace-door"},
                    {"FILTRACE_CONF", conf}};
    listener.unset = {"FILTRACE_CALL_LOG", "JOURNAL_STREAM", "DOS_CONSOLE", "DOS_SCREEN_DUMP"};
    e2e::Process socat;
    ASSERT_TRUE(socat.Start(listener)) << socat.Error();

    e2e::CallerLine callers[2];
    std::string peers[2];
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        int fd = e2e::ConnectTcp(port);
        ASSERT_GE(fd, 0);
        sockaddr_in self{};
        socklen_t size = sizeof self;
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size), 0);
        peers[n - 1] = "127.0.0.1:" + std::to_string(ntohs(self.sin_port));
        callers[n - 1].Adopt(fd, fd);
        callers[n - 1].SetTelnet(true);
        ASSERT_TRUE(callers[n - 1].ReadUntil(serial::Prompt)) << socat.Stderr();
    }
    // A third caller past the pool hears the sysop's text, its lines ended
    // as a terminal wants them, and the line closes; no node's log has it.
    e2e::CallerLine third;
    int fd = e2e::ConnectTcp(port);
    ASSERT_GE(fd, 0);
    third.Adopt(fd, fd);
    ASSERT_TRUE(third.Send("\xff\xfd\x01"));  // a telnet client's first words, never read
    EXPECT_TRUE(third.ReadUntil("Lantern Point is full.\r\nTry at nine.\r\n")) << third.Received();
    EXPECT_TRUE(third.SawHangup(e2e::WaitLimitMs));

    const std::string typed = "nothing.zip\r";
    ASSERT_TRUE(callers[0].Send(typed));
    ASSERT_TRUE(callers[0].ReadUntil("not found", e2e::WaitLimitMs));
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        std::string log = node.tree.HostPath("C:\\VELDAN\\CALLLOG." + std::to_string(n));
        size_t received = callers[n - 1].Received().size();
        callers[n - 1].Hangup();
        ASSERT_TRUE(AwaitText(log, "\n")) << socat.Stderr();
        std::vector<LogLine> lines = ReadLog(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].node, std::to_string(n));
        EXPECT_EQ(lines[0].caller, names[n - 1]);
        EXPECT_EQ(lines[0].line, "stdio,telnet,auto");
        EXPECT_EQ(lines[0].peer, peers[n - 1]);
        EXPECT_EQ(lines[0].driver, "FOSSIL");
        EXPECT_EQ(lines[0].exit, "0");
        EXPECT_EQ(lines[0].reason, "Lost carrier");
        // The telnet answers count too; what the caller read came through.
        EXPECT_GE(lines[0].in, n == 1 ? typed.size() : 0u);
        EXPECT_GE(lines[0].out, received);
        EXPECT_GT(lines[0].out, 0u);
        EXPECT_EQ(lines[0].terminal, "CP437 (no answer to the probe)");
    }
}

}  // namespace

namespace {

// A door started on the caller's own socket (inetd, systemd's Accept=yes)
// for a node whose door runs: the caller hears the busy line and the
// connection ends in order, though the caller had sent bytes the door
// never read.
TEST(Busy, DoorOnTheCallersSocketTellsABusyNode) {
    e2e::DoorNode node;
    node.Write();
    std::string fifo = node.tree.Root() + "/keys";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    e2e::DoorOptions first = node.Options();
    first.env.push_back({"DOS_KEYBOARD", fifo});
    e2e::Process running;
    ASSERT_TRUE(running.Start(first)) << running.Error();
    int keys = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(AwaitText(node.tree.HostPath("C:\\VELDAN\\NODEINFO.1"), "caller="));

    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {{"the node", {"1"}}, {"the pool", {"--node-pool", "1-1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
        int fd = e2e::ConnectTcp(ntohs(address.sin_port));
        ASSERT_GE(fd, 0);
        int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
        ASSERT_GE(accepted, 0);
        e2e::CallerLine caller;
        caller.Adopt(fd, fd);
        ASSERT_TRUE(caller.Send("\xff\xfd\x01\xff\xfb\x03"));

        // The door alone holds the connection, as under inetd.
        e2e::DoorOptions second = node.Options(c.args);
        second.env.push_back({"DOS_COM1", "stdio,telnet"});
        second.fds = {{0, accepted}, {1, accepted}};
        e2e::Process refused;
        ASSERT_TRUE(refused.Start(second)) << refused.Error();
        close(accepted);
        EXPECT_EQ(refused.Wait(), 1);
        EXPECT_NE(refused.Stderr().find("filtrace: "), std::string::npos) << refused.Stderr();
        EXPECT_TRUE(caller.ReadUntil("All lines are busy. Please call again later.\r\n"))
            << caller.Received();
        EXPECT_TRUE(caller.SawHangup(e2e::WaitLimitMs));
    }
    EXPECT_TRUE(running.Running());
    ASSERT_EQ(write(keys, "\r", 1), 1);
    EXPECT_EQ(running.Wait(), 0);
    close(keys);
}

}  // namespace
