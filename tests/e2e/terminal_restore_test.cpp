// The sysop's terminal end to end: a small program of the machine (this test
// binary, started again as a child) runs in a tmux pane, takes keys from the
// terminal as BIOS codes, and ends by a run-time error or a signal. After
// every end the pane's terminal modes are what they were before, the pane
// and the screen dump hold the last screen, and standard error has the last
// message line.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/machine/machine.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace {

std::string SelfPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

void AppendTo(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

}  // namespace

// The child, a program of the machine that never returns. It logs every
// key's BIOS bytes to TERMINAL_CHILD_KEYS until 'q', then ends as
// TERMINAL_CHILD says: "runerror" (run-time error 2), "wait" (keeps reading
// keys until a signal ends it); "busy" never polls the keyboard.
TEST_CHILD(TerminalChild) {
    const char* mode = std::getenv("TERMINAL_CHILD");
    if (mode == nullptr) std::abort();
    const char* console = std::getenv("TERMINAL_CHILD_CONSOLE");
    if (console != nullptr && *console != 0)
        setenv("DOS_CONSOLE", console, 1);
    else
        unsetenv("DOS_CONSOLE");
    std::string keys = std::getenv("TERMINAL_CHILD_KEYS") ? std::getenv("TERMINAL_CHILD_KEYS") : "";
    dos::SetHaltHook(nullptr);
    static char name[] = "child";
    char* argv[] = {name, nullptr};
    machine::PowerOn(1, argv);
    crt::TextColor(14);
    crt::WriteLn("ready");
    if (std::string(mode) == "busy") {
        crt::ShowNow();
        std::atomic<unsigned> spin{0};
        for (;;)
            spin.fetch_add(1, std::memory_order_relaxed);
    }
    for (;;) {
        char c = crt::ReadKey();
        std::string bytes(1, c);
        if (c == 0) bytes += crt::ReadKey();
        if (!keys.empty()) AppendTo(keys, bytes);
        crt::Write(std::to_string(uint8_t(bytes.back())) + " ");
        if (c == 'q' && std::string(mode) == "runerror") dos::RunError(dos::ErrFileNotFound);
    }
}

namespace {

class TerminalEnd : public testing::Test {
  protected:
    void SetUp() override {
        if (!e2e::ProgramOnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
        dir_ = e2e::TempDir("terminal");
    }
    void TearDown() override {
        if (!dir_.empty()) e2e::RemoveTree(dir_);
    }
    std::string File(const std::string& name) { return dir_ + "/" + name; }
    std::string Read(const std::string& name) { return e2e::ReadHostFile(File(name)); }

    // Starts the child in a pane between two readings of the terminal modes.
    bool StartChild(e2e::Tmux& tmux, const std::string& mode) {
        // The shell's own line above the child: with the child's screen from
        // the pane's first row, that row is missing from the dead pane.
        std::string command = "cd " + dir_ + " && stty -g > before && echo shell && (" +
                              SelfPath() +
                              " 2> err & echo $! > pid; "
                              "wait $!; echo rc=$? > rc; stty -g > after; echo END)";
        return tmux.Start(command, {{TestChildVariable(), "TerminalChild"},
                                    {"TERMINAL_CHILD", mode},
                                    {"TERMINAL_CHILD_CONSOLE", "tty"},
                                    {"TERMINAL_CHILD_KEYS", File("keys")},
                                    {"DOS_SCREEN_DUMP", File("dump")},
                                    {"TERM", "xterm-256color"}});
    }
    void ExpectRestored(e2e::Tmux& tmux, const std::string& rc) {
        ASSERT_TRUE(tmux.WaitFor("END")) << tmux.Capture();
        EXPECT_EQ(Read("rc"), "rc=" + rc + "\n");
        EXPECT_FALSE(Read("before").empty());
        EXPECT_EQ(Read("after"), Read("before"));  // echo, canonical input, all of it
        // The pane is the shell's again, and it keeps the child's last screen
        // above the shell's next line.
        std::string pane = tmux.Capture();
        size_t ready = pane.find("ready");
        EXPECT_NE(ready, std::string::npos) << pane;
        EXPECT_LT(ready, pane.find("END")) << pane;
    }

    std::string dir_;
};

TEST_F(TerminalEnd, KeysArriveAsBiosCodesAndARunTimeErrorRestoresTheTerminal) {
    e2e::Tmux tmux;
    ASSERT_TRUE(StartChild(tmux, "runerror"));
    ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Capture();
    const std::vector<std::string> keys = {"F1",  "S-F2",  "C-F3",   "F10", "M-h",   "M-x",  "M-1",
                                           "M-0", "PPage", "NPage",  "Up",  "Left",  "Home", "End",
                                           "IC",  "DC",    "BSpace", "Tab", "Enter", "a"};
    for (const auto& k : keys)
        ASSERT_TRUE(tmux.SendKeys({k}));
    ASSERT_TRUE(tmux.WaitFor("13 97")) << tmux.Capture();
    ASSERT_TRUE(tmux.SendKeys({"Escape"}));
    ASSERT_TRUE(tmux.WaitFor("97 27")) << tmux.Capture();
    ASSERT_TRUE(tmux.SendLiteral("q"));
    ExpectRestored(tmux, "2");

    auto ext = [](int scan) { return std::string{'\0', char(scan)}; };
    std::string expected = ext(59) + ext(85) + ext(96) + ext(68) + ext(35) + ext(45) + ext(120) +
                           ext(129) + ext(73) + ext(81) + ext(72) + ext(75) + ext(71) + ext(79) +
                           ext(82) + ext(83) + "\b\t\ra\x1bq";
    EXPECT_EQ(Read("keys"), expected);
    EXPECT_EQ(Read("err"), "Runtime error 2: file not found\n");
    std::string dump = Read("dump");
    EXPECT_EQ(dump.substr(0, 6), "ready\n");
    EXPECT_NE(dump.find("\nRuntime error 2: file not found\n"), std::string::npos) << dump;
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25);
}

TEST_F(TerminalEnd, EndSignalsRunTheExitAndRestoreTheTerminal) {
    const std::pair<int, const char*> signals[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (auto [sig, name] : signals) {
        SCOPED_TRACE(name);
        e2e::Tmux tmux;
        ASSERT_TRUE(StartChild(tmux, "wait"));
        ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Capture();
        pid_t pid = std::atoi(Read("pid").c_str());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, sig), 0);
        ExpectRestored(tmux, std::to_string(128 + sig));
        EXPECT_EQ(Read("err"), std::string("Ended by ") + name + "\n");
        EXPECT_NE(Read("dump").find(std::string("Ended by ") + name), std::string::npos);
    }
}

TEST_F(TerminalEnd, MainLineThatNeverPollsIsEndedFromTheSignalsHandler) {
    e2e::Tmux tmux;
    ASSERT_TRUE(StartChild(tmux, "busy"));
    ASSERT_TRUE(tmux.WaitFor("ready")) << tmux.Capture();
    pid_t pid = std::atoi(Read("pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ExpectRestored(tmux, "143");
    EXPECT_EQ(Read("err"), "Ended by SIGTERM\n");
    EXPECT_EQ(Read("dump").substr(0, 6), "ready\n");
}

TEST(TerminalHeadless, KeyboardFileAndScreenDumpWithoutATerminal) {
    std::string dir = e2e::TempDir("headless");
    std::ofstream(dir + "/input", std::ios::binary) << std::string("x\0;q", 4);
    e2e::Process child;
    e2e::DoorOptions options;
    options.program = SelfPath();
    options.args = {};
    options.env = {{TestChildVariable(), "TerminalChild"}, {"TERMINAL_CHILD", "runerror"},
                   {"TERMINAL_CHILD_CONSOLE", "none"},     {"TERMINAL_CHILD_KEYS", dir + "/keys"},
                   {"DOS_KEYBOARD", dir + "/input"},       {"DOS_SCREEN_DUMP", dir + "/dump"}};
    ASSERT_TRUE(child.Start(options)) << child.Error();
    EXPECT_EQ(child.Wait(), 2);
    EXPECT_EQ(child.Stderr(), "Runtime error 2: file not found\n");
    EXPECT_EQ(e2e::ReadHostFile(dir + "/keys"), std::string("x\0;q", 4));
    std::string dump = e2e::ReadHostFile(dir + "/dump");
    EXPECT_EQ(dump.substr(0, 6), "ready\n");
    EXPECT_NE(dump.find("120 59 113\nRuntime error 2: file not found\n"), std::string::npos)
        << dump;
    e2e::RemoveTree(dir);
}

}  // namespace
