// The demo door in tmux as the sysop sees it: the colour codes of its texts
// become colours on the sysop's terminal, "@CLS@" clears the screen, and the
// typed name is echoed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

// PC colours of the demo's QMX-TRAN.INI (frame, head, text, value) and of
// its more prompt.
constexpr int Frame = 9, Head = 11, Text = 7, Value = 14, White = 15;

class DemoColours : public testing::Test {
  protected:
    void SetUp() override {
        if (!e2e::ProgramOnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
        if (!e2e::HaveTerminal()) GTEST_SKIP() << "built without libvterm";
        root = e2e::TempDir("colours");
        ASSERT_FALSE(root.empty());
        std::string generate =
            std::string("'") + FILTRACE_DEMO_GEN + "' '" + root + "' > /dev/null";
        ASSERT_EQ(std::system(generate.c_str()), 0);
        std::string command = "cd '" + root + "/VELDAN/DOORS/FILTRACE' && '" + FILTRACE_BINARY +
                              "' 1; echo \"door ended: $?\"; sleep 60";
        tmux.WatchPaneDoor();
        ASSERT_TRUE(tmux.Start(
            command, {{"VELDAN", "C:\\VELDAN"}, {"DOS_DRIVE_C", root}, {"DOS_CONSOLE", "tty"}}));
    }
    void TearDown() override { e2e::RemoveTree(root); }

    // The colour of the character at offset k into the first place where text
    // stands on the pane.
    int ForeAt(const std::string& text, int k = 0) {
        e2e::Terminal screen;
        tmux.Draw(screen);
        auto at = screen.Find(text);
        if (!at) {
            ADD_FAILURE() << "not on the pane: " << text << "\n" << tmux.Capture();
            return -2;
        }
        return screen.At(at->first, at->second + k).fg;
    }

    std::string root;
    e2e::Tmux tmux;
};

}  // namespace

TEST_F(DemoColours, QueryShowsTheConfiguredColours) {
    ASSERT_TRUE(tmux.WaitFor("Enter Filename or ENTER to quit:")) << tmux.Capture();
    EXPECT_EQ(ForeAt("Enter Filename"), Text);
    EXPECT_EQ(ForeAt("ENTER to quit"), Head);
    EXPECT_EQ(ForeAt("to quit:"), Text);

    ASSERT_TRUE(tmux.SendLiteral("readme.txx"));
    ASSERT_TRUE(tmux.SendKeys({"BSpace", "t"}));
    ASSERT_TRUE(tmux.WaitFor("to quit: readme.txt")) << tmux.Capture();
    EXPECT_EQ(ForeAt("readme.txt"), Text);

    ASSERT_TRUE(tmux.SendKeys({"Enter"}));
    ASSERT_TRUE(tmux.WaitFor("Press any key...")) << tmux.Capture();
    // The board's more prompt names the caller, the minutes left and the
    // conference (a minute boundary may have passed since the logon).
    EXPECT_NE(tmux.Capture().find("(More) Marten Holloway, "), std::string::npos) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find(" min in Art and Music. Press any key..."), std::string::npos)
        << tmux.Capture();
    EXPECT_EQ(ForeAt("===================="), Frame);
    EXPECT_EQ(ForeAt("UpLoad"), Text);
    EXPECT_EQ(ForeAt("(More)"), White);
    EXPECT_EQ(ForeAt("(More)", 1), Value);
    {
        e2e::Terminal screen;
        tmux.Draw(screen);
        auto load = screen.Find("UpLoad");
        ASSERT_TRUE(load);
        // The date column of a report line is in the value colour.
        EXPECT_EQ(screen.At(load->first, 48).fg, Value) << screen.Row(load->first);
        EXPECT_EQ(screen.At(load->first, 0).fg, Text);
    }

    for (int page = 0; page < 10 && !tmux.WaitFor("has been Downloaded", 1500); ++page)
        ASSERT_TRUE(tmux.SendKeys({"Enter"}));
    ASSERT_TRUE(tmux.WaitFor("has been Downloaded")) << tmux.Capture();
    EXPECT_EQ(ForeAt("File [README.TXT]"), Text);
    EXPECT_EQ(ForeAt("File [README.TXT]", 5), Frame);
    EXPECT_EQ(ForeAt("File [README.TXT]", 6), Value);

    // "@CLS@" after the report: the prompt stands alone on a clear screen.
    for (int page = 0; page < 5; ++page) {
        ASSERT_TRUE(tmux.SendKeys({"Enter"}));
        if (tmux.WaitFor("Enter Filename", 1500) &&
            tmux.Capture().find("has been Downloaded") == std::string::npos)
            break;
    }
    std::string pane = tmux.Capture();
    EXPECT_EQ(pane.find("UpLoad"), std::string::npos) << pane;
    EXPECT_NE(pane.find("Enter Filename or ENTER to quit:"), std::string::npos) << pane;

    ASSERT_TRUE(tmux.SendKeys({"Enter"}));
    EXPECT_TRUE(tmux.WaitFor("door ended: 0")) << tmux.Capture();
}
