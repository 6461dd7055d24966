// The end-to-end harness itself: a program started with a host end in
// DOS_COM1 reaches the test's caller over every kind of line, the terminal
// reads colours as an ANSI terminal draws them, and no wait outlasts its limit.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::HostEnd;

TEST(Harness, TerminalNamesAnsiColoursAsPcColours) {
    if (!e2e::HaveTerminal()) GTEST_SKIP() << "built without libvterm";
    e2e::Terminal screen;
    // ANSI and the PC order the red and blue bits the other way round, so 36 (ANSI 6) must read as
    // 3 and 44 (ANSI 4) as 1. Bold adds 8: 1;37 gives 15, and 1;33 goes from ANSI 3 to PC 6 to 14.
    screen.Feed("\x1b[0;36;40mName\x1b[1;37;44m X\r\n\x1b[1;33;40;5mZ");
    e2e::Cell n = screen.At(0, 0);
    EXPECT_EQ(n.glyph, "N");
    EXPECT_EQ(n.fg, 3);
    EXPECT_EQ(n.bg, 0);
    // "Name" fills columns 0 to 3 and the space takes 4, which puts X at column 5.
    e2e::Cell x = screen.At(0, 5);
    EXPECT_EQ(x.glyph, "X");
    EXPECT_EQ(x.fg, 15);
    EXPECT_EQ(x.bg, 1);
    e2e::Cell z = screen.At(1, 0);
    EXPECT_EQ(z.fg, 14);
    EXPECT_TRUE(z.blink);
    EXPECT_EQ(screen.Row(0), "Name X");
    EXPECT_EQ(screen.Find("X"), std::make_pair(0, 5));
}

TEST(Harness, WaitEndsAChildThatOutlastsItsLimit) {
    e2e::Process child;
    e2e::DoorOptions options;
    options.program = "sleep";
    options.args = {"30"};
    ASSERT_TRUE(child.Start(options)) << child.Error();
    int64_t start = e2e::NowUs();
    // An empty result means the limit of 200 ms passed first. The bound of 10 s below leaves room
    // for a slow machine, yet is far under the child's 30 s, so a Wait that sat the sleep out
    // would fail.
    EXPECT_EQ(child.Wait(200), std::nullopt);
    EXPECT_LT(e2e::NowUs() - start, 10'000'000);
    EXPECT_FALSE(child.Running());
}

TEST(Harness, ChildGetsItsEnvironmentAndExitCode) {
    e2e::Process child;
    e2e::DoorOptions options;
    options.program = "sh";
    // The shell exits with 7 only when HOME is unset or empty and with 3 otherwise, so the exit
    // code alone shows whether unset took effect. The probe goes to standard error, where Stderr()
    // picks it up.
    options.args = {"-c", "printf '%s' \"$E2E_PROBE\" >&2; [ -z \"$HOME\" ] && exit 7; exit 3"};
    options.env = {{"E2E_PROBE", "probe"}};
    options.unset = {"HOME"};
    ASSERT_TRUE(child.Start(options)) << child.Error();
    EXPECT_EQ(child.Wait(), 7);
    EXPECT_EQ(child.Stderr(), "probe");
}

// A stand-in for the door: greets on the host end named by DOS_COM1, echoes
// one line back and ends without hanging up.
constexpr const char* EchoDoor = R"(
greet() { printf 'READY\r\n'; IFS= read -r line; printf 'GOT %s\r\n' "$line"; }
case "$DOS_COM1" in
fd:*) n=${DOS_COM1#fd:}; eval "greet <&$n >&$n" ;;
stdio) greet ;;
tcp:*) exec socat "TCP-LISTEN:${DOS_COM1##*:},bind=127.0.0.1,reuseaddr" \
       SYSTEM:'echo READY; read line; echo GOT $line' ;;
*) greet <"$DOS_COM1" >"$DOS_COM1" ;;
esac
)";

class HarnessLine : public testing::TestWithParam<HostEnd> {};

TEST_P(HarnessLine, CallerTalksToTheProgramOverTheHostEnd) {
    if (!e2e::ProgramOnPath("socat")) GTEST_SKIP() << "socat is not installed";
    e2e::SerialLine line(GetParam());
    e2e::DoorOptions options;
    options.program = "sh";
    options.args = {"-c", EchoDoor};
    // Prepare comes before Start because it puts the line's settings into the options that the
    // child is started with. Connect comes after Start, since on a tcp: line it is the program
    // that listens.
    ASSERT_TRUE(line.Prepare(options)) << line.Error();
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    ASSERT_TRUE(line.Connect()) << line.Error();
    e2e::CallerLine& caller = line.Caller();
    ASSERT_TRUE(caller.ReadUntil("READY")) << caller.Received();
    // The newline is needed: the shell's read returns only at the end of a line.
    ASSERT_TRUE(caller.Send("hello\n"));
    ASSERT_TRUE(caller.ReadUntil("GOT hello")) << caller.Received();
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
    if (line.HoldsDoorEnd()) {
        EXPECT_FALSE(caller.SawHangup(100));
    }
    if (e2e::HaveTerminal()) {
        // READY stands on row 0, so the echo must be on row 1. Text that is not found becomes row
        // -1 and fails the comparison instead of reading an empty optional.
        EXPECT_EQ(caller.Screen().Find("GOT hello").value_or(std::make_pair(-1, -1)).first, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, HarnessLine,
                         testing::Values(HostEnd::SocketPair, HostEnd::Tcp, HostEnd::Stdio,
                                         HostEnd::Pty),
                         [](const auto& info) { return e2e::HostEndName(info.param); });

TEST(Harness, CallerSeesTheHangupOfAProgramThatHoldsTheOnlyEnd) {
    if (!e2e::ProgramOnPath("socat")) GTEST_SKIP() << "socat is not installed";
    e2e::SerialLine line(HostEnd::Tcp);
    e2e::DoorOptions options;
    options.program = "socat";
    ASSERT_TRUE(line.Prepare(options)) << line.Error();
    std::string address = options.env.back().second;
    options.args = {
        "TCP-LISTEN:" + address.substr(address.rfind(':') + 1) + ",bind=127.0.0.1,reuseaddr",
        "SYSTEM:printf bye"};
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    ASSERT_TRUE(line.Connect()) << line.Error();
    // What arrives before the hang-up is kept, so Received can still be checked for the whole
    // "bye" afterwards.
    EXPECT_TRUE(line.Caller().SawHangup(e2e::WaitLimitMs));
    EXPECT_EQ(line.Caller().Received(), "bye");
    EXPECT_EQ(door.Wait(), 0);
}

TEST(Harness, TmuxPaneIsReadWithItsColours) {
    if (!e2e::ProgramOnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    if (!e2e::HaveTerminal()) GTEST_SKIP() << "built without libvterm";
    e2e::Tmux tmux;
    // The sleep keeps the pane's command alive while the test captures and draws it.
    ASSERT_TRUE(tmux.Start("printf '\\033[0;32;40mgreen\\033[0m plain'; sleep 30"));
    ASSERT_TRUE(tmux.WaitFor("green plain"));
    e2e::Terminal screen;
    tmux.Draw(screen);
    EXPECT_EQ(screen.Row(0), "green plain");
    EXPECT_EQ(screen.At(0, 0).fg, 2);
    // Column 6 is the p of "plain", after the reset: the default foreground reads as -1, not as a
    // PC colour.
    EXPECT_EQ(screen.At(0, 6).fg, -1);
}

}  // namespace
