// SSH callers through the recipe of contrib/ssh: an sshd of the test's own on
// a loopback port, its Match block's ForceCommand running filtrace-door on
// the connection's pty, and a real ssh client in tmux making the calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/serial_call.h"

namespace {

std::string ReadRecipe(const std::string& name) {
    return e2e::ReadHostFile(std::string(FILTRACE_SOURCE_DIR) + "/contrib/ssh/" + name);
}

// Every occurrence of from in text, replaced.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// An sshd of the test's own: its config, host key and authorized key in the
// test's directory, listening on a free loopback port, in the foreground with
// its log on standard error. As root, sshd wants its privilege separation
// directory at /run/sshd and writes login records under /var/log: it runs in
// a mount namespace of its own where both are directories of the test's.
class Sshd {
  public:
    explicit Sshd(std::string dir) : dir_(std::move(dir)) {}

    // Empty when it listens; otherwise why not, with skip set when sshd
    // cannot run on this machine at all.
    std::string Start(const std::string& matchBlock, bool& skip) {
        skip = false;
        std::string sshd = "/usr/sbin/sshd";
        if (access(sshd.c_str(), X_OK) != 0 || !e2e::ProgramOnPath("ssh") ||
            !e2e::ProgramOnPath("ssh-keygen")) {
            skip = true;
            return "needs sshd, ssh and ssh-keygen (openssh-server, openssh-client)";
        }
        for (const char* key : {"host_key", "caller_key"}) {
            e2e::Process keygen;
            e2e::DoorOptions o;
            o.program = "ssh-keygen";
            o.args = {"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", dir_ + "/" + key};
            if (!keygen.Start(o) || keygen.Wait() != 0) return "ssh-keygen: " + keygen.Stderr();
        }
        std::filesystem::copy_file(dir_ + "/caller_key.pub", dir_ + "/authorized_keys");
        port_ = e2e::FreeTcpPort();
        std::ofstream(dir_ + "/sshd_config")
            << "ListenAddress 127.0.0.1\nPort " << port_ << "\nHostKey " << dir_ << "/host_key\n"
            << "AuthorizedKeysFile " << dir_ << "/authorized_keys\n"
            << "PidFile none\nUsePAM no\nPasswordAuthentication no\n"
            << "KbdInteractiveAuthentication no\nStrictModes no\nPrintMotd no\n"
            << "PrintLastLog no\nPermitRootLogin prohibit-password\n"
            << matchBlock;
        e2e::DoorOptions o;
        std::vector<std::string> args = {"-f", dir_ + "/sshd_config", "-D", "-e"};
        if (geteuid() == 0) {
            std::filesystem::create_directories(dir_ + "/run/sshd");
            std::filesystem::create_directories(dir_ + "/log");
            chmod((dir_ + "/run").c_str(), 0755);
            chmod((dir_ + "/run/sshd").c_str(), 0755);
            if (!CanUnshare()) {
                skip = true;
                return "sshd as root needs a mount namespace (unshare -m) here";
            }
            o.program = "unshare";
            std::string command = "mount --bind " + Quoted(dir_ + "/run") + " /run && " +
                                  "mount --bind " + Quoted(dir_ + "/log") + " /var/log && exec " +
                                  sshd;
            for (const std::string& a : args)
                command += " " + Quoted(a);
            o.args = {"-m", "sh", "-c", command};
        } else {
            o.program = sshd;
            o.args = args;
        }
        if (!process_.Start(o)) return process_.Error();
        if (!e2e::WaitListening(port_)) return "sshd did not listen: " + process_.Stderr();
        return "";
    }

    // The ssh command of a caller, with nothing of the machine's ssh settings.
    std::string Client() const {
        return "ssh -F none -p " + std::to_string(port_) + " -i " + Quoted(dir_ + "/caller_key") +
               " -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=accept-new" +
               " -o UserKnownHostsFile=" + Quoted(dir_ + "/known_hosts") + " " + CurrentUser() +
               "@127.0.0.1";
    }
    const std::string& Log() { return process_.Stderr(); }
    bool Running() { return process_.Running(); }

    static std::string CurrentUser() {
        passwd* pw = getpwuid(geteuid());
        return pw ? pw->pw_name : "root";
    }

  private:
    std::string dir_;
    int port_ = 0;
    e2e::Process process_;

    static bool CanUnshare() {
        e2e::Process probe;
        e2e::DoorOptions o;
        o.program = "unshare";
        o.args = {"-m", "true"};
        return e2e::ProgramOnPath("unshare") && probe.Start(o) && probe.Wait() == 0;
    }
};

// The pane shows the text; fails at once, with the pane and sshd's log, when
// the client has ended or sshd has.
testing::AssertionResult PaneShows(e2e::Tmux& client, Sshd& sshd, const std::string& text) {
    int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    for (;;) {
        std::string pane = client.Capture();
        if (pane.find(text) != std::string::npos) return testing::AssertionSuccess();
        bool dead = pane.find("Pane is dead") != std::string::npos || !sshd.Running();
        if (dead || e2e::NowUs() > deadline)
            return testing::AssertionFailure() << (dead ? "the client or sshd ended" : "timed out")
                                               << " waiting for \"" << text << "\"; the pane:\n"
                                               << pane << "\nsshd's log:\n"
                                               << sshd.Log();
        e2e::SleepMs(50);
    }
}

TEST(Ssh, RecipeGivesEachSshCallerAWholeCallOnItsOwnNode) {
    if (!e2e::ProgramOnPath("tmux") || !e2e::HaveTerminal())
        GTEST_SKIP() << "needs tmux and libvterm";
    e2e::DoorNode node;
    node.SetSerial(serial::Fossil);
    node.tree.WriteTransfers("DOWNLOAD.DAT", {serial::Transfer("Bob Fetcher", 1000)});
    node.Write();
    // Node 2 of the pool: the same BBS files, for that node.
    node.Write(2);
    std::string root = node.tree.Root();
    std::string dir = e2e::TempDir("ssh");
    struct Gone {
        std::string path;
        ~Gone() { e2e::RemoveTree(path); }
    } gone{dir};

    // The board's settings, and the recipe's SSH settings on top of them.
    std::ofstream(dir + "/door.conf") << "DOS_DRIVE_C=" << root << "\n"
                                      << "VELDAN='C:\\VELDAN'\n"
                                      << "FILTRACE_DIR=" << node.doorDir << "\n"
                                      << "FILTRACE=" << FILTRACE_BINARY << "\n"
                                      << "FILTRACE_NODES=1-2\n"
                                      << "DOS_COM1=stdio,telnet\n"
                                      << "DOS_CONSOLE='unix:" << root << "/node{node}.sock'\n"
                                      << "DOS_SCREEN_DUMP='" << root << "/screen.{node}'\n"
                                      << "FILTRACE_LOG=" << dir << "/door.log\n";
    std::ofstream(dir + "/door-ssh.conf") << Replace(ReadRecipe("door-ssh.conf.example"),
                                                     "/etc/filtrace/door.conf", dir + "/door.conf");
    std::string match = ReadRecipe("sshd-filtrace.conf");
    ASSERT_NE(match.find("Match User bbs"), std::string::npos) << match;
    match = Replace(match, "Match User bbs", "Match User " + Sshd::CurrentUser());
    match = Replace(match, "/etc/filtrace/door-ssh.conf", dir + "/door-ssh.conf");
    match = Replace(match, "/usr/local/bin/filtrace-door",
                    std::string(FILTRACE_SOURCE_DIR) + "/contrib/filtrace-door");

    Sshd sshd(dir);
    bool skip = false;
    std::string failed = sshd.Start(match, skip);
    if (skip) GTEST_SKIP() << failed;
    ASSERT_EQ(failed, "");

    // Two callers at once: each connection gets the next free node.
    e2e::Tmux first, second;
    ASSERT_TRUE(first.Start(sshd.Client()));
    ASSERT_TRUE(PaneShows(first, sshd, "to quit:"));
    ASSERT_TRUE(second.Start(sshd.Client()));
    ASSERT_TRUE(PaneShows(second, sshd, "to quit:"));
    int one = node.LockHolder(1), two = node.LockHolder(2);
    EXPECT_GT(one, 0);
    EXPECT_GT(two, 0);
    EXPECT_NE(one, two);

    // The first caller's whole call: a typed name, the report in colour,
    // the more prompt, the end.
    ASSERT_TRUE(first.SendLiteral("demo.zip"));
    ASSERT_TRUE(first.SendKeys({"Enter"}));
    ASSERT_TRUE(PaneShows(first, sshd, e2e::DoorNode::MorePromptText));
    e2e::Terminal screen;
    first.Draw(screen);
    auto head = screen.Find("Name/Handle");
    auto bob = screen.Find("Bob Fetcher");
    ASSERT_TRUE(head && bob) << screen.Text();
    EXPECT_EQ(e2e::CountOf(screen.Text(), "demo.zip"), 1u) << "the name is echoed once";
    EXPECT_EQ(screen.At(head->first, head->second).fg, 3);
    EXPECT_EQ(screen.At(bob->first, bob->second + 48).fg, 15);
    ASSERT_TRUE(first.SendLiteral(" "));
    int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    std::string pane;
    do {
        pane = first.Capture();
    } while ((pane.find("Name/Handle") != std::string::npos ||
              pane.find("to quit:") == std::string::npos) &&
             e2e::NowUs() < deadline);
    ASSERT_EQ(pane.find("Name/Handle"), std::string::npos) << pane;
    ASSERT_TRUE(first.SendKeys({"Enter"}));
    ASSERT_TRUE(PaneShows(first, sshd, "Connection to 127.0.0.1 closed"));
    EXPECT_NE(first.CaptureHistory().find("Filtrace v1.0 for Veldan"), std::string::npos)
        << first.CaptureHistory();

    // The node is free again the moment its door has ended; the other
    // caller's door runs on.
    deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    while (node.LockHolder(1) != -1 && e2e::NowUs() < deadline)
        e2e::SleepMs(10);
    EXPECT_EQ(node.LockHolder(1), -1) << "node 1 stays locked";
    // The call log has what the line found out: the terminal's answer to
    // the probe, and the pty's size and type as the client gave them.
    std::string log = e2e::ReadHostFile(node.tree.HostPath("C:\\VELDAN\\CALLLOG.1"));
    EXPECT_NE(log.find("UTF-8, tmux"), std::string::npos) << log;
    EXPECT_NE(log.find(", 80x25"), std::string::npos) << log;
    EXPECT_EQ(node.LockHolder(2), two);

    // The second caller quits too.
    ASSERT_TRUE(second.SendKeys({"Enter"}));
    ASSERT_TRUE(PaneShows(second, sshd, "Connection to 127.0.0.1 closed"));
    EXPECT_NE(sshd.Log().find("Accepted publickey for " + Sshd::CurrentUser()), std::string::npos)
        << sshd.Log();
}

}  // namespace
