// When the console's screen reaches the sysop's terminal: output only marks
// it due, and each way it is shown later (a wait that would block, a loop
// turn, a key poll, a long run of writes) must still bring the last change.
// A pty stands for the terminal; libvterm reads what was drawn.
#include <gtest/gtest.h>

#ifdef FILTRACE_HAVE_VTERM
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "pc/crt/crt.h"
#include "pc/host/console/terminal.h"
#include "pc/host/loop.h"
#include "tests/support/pty_terminal.h"

namespace {

class CrtShowTest : public testing::Test {
  protected:
    void SetUp() override {
        crt::Reset();
        ASSERT_TRUE(pty_.Open(30, 90));
        ASSERT_TRUE(host::OpenTerminal(pty_.Slave()));
        crt::AttachTerminal(true);
        crt::ShowNow();
        pty_.Pump();
    }
    void TearDown() override {
        crt::AttachTerminal(false);
        host::CloseTerminal();
        pty_.Pump();
        pty_.Close();
        crt::Reset();
    }

    // The terminal's first row as text.
    std::string Shown() {
        pty_.Pump();
        std::string text;
        for (int col = 0; col < 80; ++col) {
            testvt::Cell c = pty_.View().At(0, col);
            char32_t g = c.chars.empty() ? U' ' : c.chars[0];
            text += g < 0x80 ? char(g) : '#';
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Long enough that the last picture is a frame old.
    static void FrameLater() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

    testvt::PtyTerminal pty_;
};

TEST_F(CrtShowTest, AWaitThatWouldBlockShowsTheLastChangeWhileItWaits) {
    // Right after a picture, too soon to show the change at once. The wait
    // would block for good; the terminal's side ends it once the change
    // arrived there (or, when it never does, after three seconds).
    crt::Write("first");
    crt::ShowNow();
    crt::Write(" second");
    std::string drawn;
    std::atomic<bool> seen{false}, over{false};
    std::thread sysop([&] {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!seen && std::chrono::steady_clock::now() < giveUp) {
            pollfd p{pty_.Master(), POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(pty_.Master(), buffer, sizeof buffer);
            if (n > 0) drawn.append(buffer, size_t(n));
            seen = drawn.find("second") != std::string::npos;
        }
        over = true;
        host::Wake();
    });
    // A wait also ends at a minute's boundary, with nothing drawn yet: the
    // program would wait again.
    while (!over)
        host::Wait(-1);
    sysop.join();
    EXPECT_TRUE(seen) << "not drawn while the wait blocked";
    pty_.View().Feed(drawn);
    EXPECT_EQ(Shown(), "first second");
}

TEST_F(CrtShowTest, ALoopTurnAfterOutputShowsIt) {
    FrameLater();
    crt::Write("turn");
    host::Poll();
    EXPECT_EQ(Shown(), "turn");
}

TEST_F(CrtShowTest, AKeyPollAfterOutputShowsIt) {
    FrameLater();
    crt::Write("poll");
    EXPECT_FALSE(crt::KeyPressed());
    EXPECT_EQ(Shown(), "poll");
}

// Every 32nd write offers the screen, for a program that draws for long
// between its turns and polls.
TEST_F(CrtShowTest, ALongRunOfWritesWithoutATurnShowsItself) {
    FrameLater();
    for (int i = 0; i < 40; ++i)
        crt::Write(i < 32 ? "x" : "y");
    EXPECT_EQ(Shown(), std::string(32, 'x'));
    host::Poll();
    EXPECT_EQ(Shown(), std::string(32, 'x') + std::string(8, 'y'));
}

TEST_F(CrtShowTest, AFewWritesWaitForTheNextTurnOrPoll) {
    FrameLater();
    crt::Write("later");
    EXPECT_EQ(Shown(), "");
    host::Poll();
    EXPECT_EQ(Shown(), "later");
}

}  // namespace

#else
TEST(CrtShowTest, NeedsLibvterm) {
    GTEST_SKIP() << "built without libvterm";
}
#endif
