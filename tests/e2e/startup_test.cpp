// A broken start as the sysop sees it: the built door, run without VELDAN,
// with a bad node number or without its CONFIG file, shows its banner, the
// rule and the message, and ends with exit code 1; the message also goes to
// standard error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/startup_runner.h"
#include "tools/fixture/fixture.h"

namespace {

const std::string NodeMessage = "Nodenumber expected on Commandline [1-225]";
const std::string VeldanMessage = "Set enviromentstring (e.g. SET VELDAN=C:\\VELDAN)";

// The start-up screen: the banner, the rule of 76 and the message, on
// consecutive rows.
void ExpectStartupScreen(const DoorRun& run, const std::string& message) {
    EXPECT_FALSE(run.timedOut) << run.Report();
    EXPECT_EQ(run.exitCode, 1);
    int banner = -1;
    for (size_t i = 0; i < run.screen.size(); ++i) {
        if (run.screen[i].starts_with("Veldan UART doorkit Version 1.0Beta")) {
            banner = static_cast<int>(i);
            break;
        }
    }
    ASSERT_GE(banner, 0) << "no banner on the screen";
    std::string rule;
    for (int i = 0; i < 76; ++i)
        rule += RuleGlyph;
    ASSERT_GT(run.screen.size(), static_cast<size_t>(banner + 2));
    EXPECT_EQ(run.screen[banner + 1], rule);
    EXPECT_EQ(run.screen[banner + 2], BulletGlyph + " " + message);
    EXPECT_NE(run.stdErr.find(message), std::string::npos) << "stderr: " << run.stdErr;
}

class StartupRun : public testing::Test {
  protected:
    void SetUp() override { tree.WriteConfig(); }

    DoorRun Run(const std::vector<std::string>& args,
                std::optional<std::string> veldan = std::string(fixture::BbsTree::Veldan)) {
        DoorStart start;
        start.args = args;
        start.env["DOS_DRIVE_C"] = tree.Root();
        if (veldan) start.env["VELDAN"] = *veldan;
        start.timeoutSeconds = 30;
        return RunDoorProgram(start);
    }

    fixture::BbsTree tree;
};

TEST_F(StartupRun, WithoutVeldan) {
    ExpectStartupScreen(Run({"1"}, std::nullopt), VeldanMessage);
    ExpectStartupScreen(Run({"1"}, std::string()), VeldanMessage);
}

TEST_F(StartupRun, BadNodeNumbers) {
    const std::vector<std::vector<std::string>> commandLines = {
        {}, {"0"}, {"226"}, {"abc"}, {"257"}, {"-1"}, {""},
    };
    for (const auto& args : commandLines) {
        SCOPED_TRACE(args.empty() ? std::string("no parameters") : "parameter '" + args[0] + "'");
        ExpectStartupScreen(Run(args), NodeMessage);
    }
}

TEST_F(StartupRun, MissingConfig) {
    struct Case {
        std::vector<std::string> args;
        std::string veldan;
        std::string message;
    };
    const Case cases[] = {
        // 225 passes the node check and is then looked for as CONFIG.225.
        {{"225"}, "C:\\VELDAN", "C:\\VELDAN\\CONFIG.225 does not exist!"},
        // The parameter as typed: CONFIG.01, though the node is 1.
        {{"01"}, "C:\\VELDAN", "C:\\VELDAN\\CONFIG.01 does not exist!"},
        {{"1"}, "C:\\ELSEWHERE\\", "C:\\ELSEWHERE\\CONFIG.1 does not exist!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ExpectStartupScreen(Run(c.args, c.veldan), c.message);
    }
}

}  // namespace
