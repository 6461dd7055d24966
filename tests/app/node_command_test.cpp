// A node made from another: its CONFIG is the other's with its own folder
// and line changed and nothing else, the per-node files follow it under the
// new number, and nothing of the new node is replaced unless asked.
#include "app/node_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/kit_test.h"
#include "tools/fixture/fixture.h"

namespace {

namespace config = fixture::config;
namespace door = fixture::door;

// What one call of the command leaves behind: its exit code and the two streams kept apart, so a
// refusal can be looked for on err alone.
struct ToolRun {
    int code;
    std::string out, err;
};

// Runs the command inside the test process. Both captures are ended on the way out, as gtest
// allows just one open capture per stream and the next call starts new ones.
ToolRun Node(const std::vector<std::string>& args) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = NodeCommand(args);
    std::string out = testing::internal::GetCapturedStdout();
    return {code, out, testing::internal::GetCapturedStderr()};
}

class NodeAddTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        tree.config.SetText(config::NodeFileDir, config::NodeFileDirCap, "C:\\VELDAN\\NODE1");
        // The folder also stands inside another text, so the test sees whether it is changed there
        // as well as in NodeFileDir.
        tree.config.SetText(config::SysopMacro(3), config::SysopMacroCap, "see C:\\VELDAN\\NODE1");
        // Bytes that belong to no field set here; the whole-file comparison later shows whether
        // they are carried over.
        tree.config.SetRaw(7000, "the BBS's own bytes");
        // Set in node 1 so that the 0 expected in VELDOOR.5 can only come from the command.
        tree.door.SetByte(door::LocalMode, 1);
        tree.WriteConfig();
        tree.WriteFile("C:\\VELDAN\\NODE1\\VELDOOR.1", tree.door.Data());
        tree.WriteTextFile("C:\\VELDAN\\NODE1\\EVENTS.1", {"04:00 RESET"});
        tree.WriteStrings({"one", "two"}, 1, "1");
        tree.WriteStrings({"eins"}, 2, "1");
        tree.WriteConfCfg({fixture::ConferenceLine(0, "Main", "C:\\VELDAN\\CONF\\MAIN")}, "1");
        // This file lies in the folder named by the CONFCFG line above, outside both NODE1 and
        // SYSTEM.
        tree.WriteTextFile("C:\\VELDAN\\CONF\\MAIN\\CONFDATA.1", {"CONF_FILEPATH 1"});
    }
};

TEST_F(NodeAddTest, MakesTheNodeWithItsOwnFolderAndLine) {
    ToolRun run =
        Node({"add", "5", "--from", "1", "--driver", "uart", "--port", "2", "--rate", "19200"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("COM2 through the UART driver at 19200"), std::string::npos) << run.out;

    // The expected CONFIG starts as node 1's record and gets just the folder, its mention in the
    // macro and the line settings, so comparing whole files catches any other changed byte.
    fixture::Record expected = tree.config;
    expected.SetText(config::NodeFileDir, config::NodeFileDirCap, "C:\\VELDAN\\NODE5");
    expected.SetText(config::SysopMacro(3), config::SysopMacroCap, "see C:\\VELDAN\\NODE5");
    // The name uart is stored as driver number 2.
    expected.SetByte(config::ComDriver, 2).SetByte(config::ComPort, 2);
    expected.SetLe32(config::ComSpeed, 19200);
    EXPECT_EQ(tree.ReadFile("C:\\VELDAN\\CONFIG.5"), expected.Data());

    // The door record is adapted, not merely copied: it gets the new node number, leaves local
    // mode because a line was given, and holds the rate as text. The user name stays node 1's.
    fixture::Record info = fixture::ReadRecordBytes(tree.ReadFile("C:\\VELDAN\\NODE5\\VELDOOR.5"));
    EXPECT_EQ(info.Byte(door::Node), 5);
    EXPECT_EQ(info.Byte(door::LocalMode), 0);
    EXPECT_EQ(info.Text(door::OnlineBaud), "19200");
    EXPECT_EQ(info.Text(door::UserName), fixture::ReadRecordBytes(tree.door.Data()).Text(0));

    struct Copy {
        const char* from;
        const char* to;
    } copies[] = {
        {"C:\\VELDAN\\NODE1\\EVENTS.1", "C:\\VELDAN\\NODE5\\EVENTS.5"},
        {"C:\\VELDAN\\SYSTEM\\STRS1.1", "C:\\VELDAN\\SYSTEM\\STRS1.5"},
        {"C:\\VELDAN\\SYSTEM\\STRS2.1", "C:\\VELDAN\\SYSTEM\\STRS2.5"},
        {"C:\\VELDAN\\SYSTEM\\CONFCFG.1", "C:\\VELDAN\\SYSTEM\\CONFCFG.5"},
        {"C:\\VELDAN\\CONF\\MAIN\\CONFDATA.1", "C:\\VELDAN\\CONF\\MAIN\\CONFDATA.5"},
    };
    for (const Copy& c : copies) {
        ASSERT_TRUE(tree.Exists(c.to)) << c.to;
        EXPECT_EQ(tree.ReadFile(c.to), tree.ReadFile(c.from)) << c.to;
    }
    // Node 1 has neither an SXDOOR.1 nor a third strings file, so none may appear for node 5.
    EXPECT_FALSE(tree.Exists("C:\\VELDAN\\NODE5\\SXDOOR.5")) << "only what node 1 has";
    EXPECT_FALSE(tree.Exists("C:\\VELDAN\\SYSTEM\\STRS3.5"));

    // A node made without a line keeps the other's, and a shared folder stays.
    tree.config.SetText(config::NodeFileDir, config::NodeFileDirCap, "C:\\VELDAN\\NODE");
    tree.WriteConfig("7");
    run = Node({"add", "8", "--from", "7"});
    ASSERT_EQ(run.code, 0) << run.err;
    // Node 7's folder does not end in its number, so there is nothing to renumber and the copy is
    // equal to the byte. The macro still says NODE1, which is not node 7's folder and must stay
    // too.
    EXPECT_EQ(tree.ReadFile("C:\\VELDAN\\CONFIG.8"), tree.ReadFile("C:\\VELDAN\\CONFIG.7"));
    EXPECT_NE(run.out.find("node 8 is a local node"), std::string::npos) << run.out;
}

TEST_F(NodeAddTest, ReplacesNothingOfTheNewNodeUnlessForced) {
    // The first add fills node 2; the edited EVENTS.2 and the saved CONFIG.2 then show whether the
    // refused second add wrote anything.
    ASSERT_EQ(Node({"add", "2", "--from", "1"}).code, 0);
    tree.WriteTextFile("C:\\VELDAN\\NODE2\\EVENTS.2", {"; the sysop's own"});
    std::string config = tree.ReadFile("C:\\VELDAN\\CONFIG.2");
    // The other rate matters: without it a rewritten CONFIG.2 would equal the old one and go
    // unnoticed.
    ToolRun run = Node({"add", "2", "--from", "1", "--rate", "2400"});
    EXPECT_EQ(run.code, 1);
    // One refusal names both files in the way, and the option that lifts it.
    EXPECT_NE(run.err.find("C:\\VELDAN\\CONFIG.2"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("C:\\VELDAN\\NODE2\\EVENTS.2"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
    EXPECT_EQ(tree.ReadFile("C:\\VELDAN\\CONFIG.2"), config);
    EXPECT_EQ(tree.ReadFile("C:\\VELDAN\\NODE2\\EVENTS.2"),
              fixture::TextFileBytes({"; the sysop's own"}));

    run = Node({"add", "2", "--from", "1", "--rate", "2400", "--force"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(
        fixture::ReadRecordBytes(tree.ReadFile("C:\\VELDAN\\CONFIG.2")).Le32(config::ComSpeed),
        2400);
    // Forcing replaces the sysop's own file with node 1's copy; the two are not merged.
    EXPECT_EQ(tree.ReadFile("C:\\VELDAN\\NODE2\\EVENTS.2"),
              tree.ReadFile("C:\\VELDAN\\NODE1\\EVENTS.1"));
}

TEST_F(NodeAddTest, RefusalsSayWhatIsWrong) {
    fixture::WriteHostFile(tree.HostPath("C:\\VELDAN\\CONFIG.9"), std::string(9999, 0));
    // Code 2 answers a missing or out-of-range new node, a missing source node or an unknown verb.
    // Bad option values and an unusable source CONFIG give 1.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* said;
    } cases[] = {
        {{"add", "2", "--from", "3"}, 1, "CONFIG.3"},
        {{"add", "2", "--from", "9"}, 1, "less than a CONFIG record"},
        {{"add", "2", "--from", "2"}, 1, "from itself"},
        {{"add", "2", "--from", "1", "--rate", "14400"}, 1, "38400, 57600 or 115200"},
        {{"add", "2", "--from", "1", "--driver", "modem"}, 1, "expected fossil or uart"},
        {{"add", "2", "--from", "1", "--port", "9"}, 1, "expected 1 to 8"},
        {{"add", "2", "--from", "1", "--port"}, 1, "--port takes a value"},
        {{"add", "226", "--from", "1"}, 2, "expected the new node, 1 to 225"},
        {{"add", "2"}, 2, "from which node?"},
        {{"add", "--from", "1"}, 2, "which node?"},
        {{"remove", "2"}, 2, "expected add"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args.back());
        ToolRun run = Node(k.args);
        EXPECT_EQ(run.code, k.code);
        EXPECT_NE(run.err.find(k.said), std::string::npos) << run.err;
        // A refusal must come before the first write, so not even the new node's folder may be
        // there.
        EXPECT_FALSE(tree.Exists("C:\\VELDAN\\CONFIG.2"));
        EXPECT_FALSE(std::filesystem::exists(tree.HostPath("C:\\VELDAN\\NODE2")));
    }
    UnsetEnv("VELDAN");
    EXPECT_NE(Node({"add", "2", "--from", "1"}).err.find("VELDAN is not set"), std::string::npos);
    // VELDAN is put back first, so that the next refusal can only be about the drive.
    SetEnv("VELDAN", "C:\\VELDAN");
    UnsetEnv("DOS_DRIVE_C");
    EXPECT_NE(Node({"add", "2", "--from", "1"}).err.find("set DOS_DRIVE_C"), std::string::npos);
}

}  // namespace
