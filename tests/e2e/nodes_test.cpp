// The sysop's list of nodes: free or busy by the node's lock as the kernel
// holds it, the running door's account of its call, and the live list on a
// terminal that attaches to a node and hangs it up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "kit/records/records.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/serial_call.h"

namespace {

struct Listed {
    std::optional<int> code;
    std::string out, err;
};

Listed ListNodes(const e2e::DoorNode& node, std::vector<std::string> args = {"nodes"}) {
    e2e::DoorOptions options = node.Options(std::move(args));
    std::string out = node.tree.Root() + "/list.out";
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    options.fds = {{1, fd}};
    e2e::Process lister;
    bool started = lister.Start(options);
    close(fd);
    Listed result;
    if (started) result.code = lister.Wait();
    result.out = e2e::ReadHostFile(out);
    result.err = lister.Stderr();
    return result;
}

std::string RowOf(const std::string& list, int n) {
    for (const std::string& row : e2e::Lines(list))
        if (row.rfind(std::string(n < 10 ? "   " : "  ") + std::to_string(n) + " ", 0) == 0)
            return row;
    return {};
}

// Node 1's door at its prompt, keys from a FIFO, its console on a socket;
// node 2 has a CONFIG of its own.
struct TwoNodes {
    e2e::DoorNode node;
    e2e::Process door;
    std::string console;
    int keys = -1;
    ~TwoNodes() {
        if (keys >= 0) close(keys);
    }
    testing::AssertionResult Start() {
        node.tree.door.SetText(fixture::door::UserName, fixture::door::UserNameCap, "Lis Tener");
        node.Write();
        node.tree.WriteConfig("2");
        std::string root = node.tree.Root();
        std::string fifo = root + "/keys";
        console = root + "/node1.sock";
        if (mkfifo(fifo.c_str(), 0600) != 0) return testing::AssertionFailure() << "no FIFO";
        e2e::DoorOptions options = node.Options();
        options.env.push_back({"DOS_KEYBOARD", fifo});
        for (auto& [key, value] : options.env)
            if (key == "DOS_CONSOLE") value = "unix:" + root + "/node{node}.sock";
        if (!door.Start(options)) return testing::AssertionFailure() << door.Error();
        keys = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        std::string state = node.tree.HostPath("C:\\VELDAN\\NODEINFO.1");
        int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
        while (e2e::ReadHostFile(state).find("caller=") == std::string::npos)
            if (e2e::NowUs() > deadline)
                return testing::AssertionFailure() << "no state file; " << door.Stderr();
            else
                e2e::SleepMs(10);
        return testing::AssertionSuccess();
    }
};

TEST(Nodes, ListTellsFreeFromBusy) {
    TwoNodes tree;
    ASSERT_TRUE(tree.Start());
    // Node 2's lock file and state name a living process that holds no lock
    // (this test): the node is free, and its stale caller is not shown.
    std::ofstream(tree.node.tree.HostPath("C:\\VELDAN\\NODELOCK.2")) << getpid() << "\n";
    std::ofstream(tree.node.tree.HostPath("C:\\VELDAN\\NODEINFO.2"))
        << "pid=" << getpid() << "\ncaller=Stale Caller\n";

    Listed list = ListNodes(tree.node);
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.out.rfind("Node State Caller", 0), 0u) << list.out;
    std::string busy = RowOf(list.out, 1), free = RowOf(list.out, 2);
    for (const char* text : {" busy ", "Lis Tener", "60m", " local ", tree.console.c_str()})
        EXPECT_NE(busy.find(text), std::string::npos) << text << " in\n" << list.out;
    EXPECT_NE(free.find(" free "), std::string::npos) << list.out;
    EXPECT_EQ(free.find("Stale"), std::string::npos) << list.out;
    EXPECT_EQ(e2e::Lines(list.out).size(), 3u) << list.out;

    ASSERT_EQ(write(tree.keys, "\r", 1), 1);
    EXPECT_EQ(tree.door.Wait(), 0);
    // NODE.2 as a door in chat leaves it: its status and activity are listed.
    NodeStatusRecord status{};
    status.Status = 17;
    status.Activity = "Chatting";
    std::ofstream(tree.node.tree.HostPath("C:\\VELDAN\\NODE\\NODE.2"), std::ios::binary)
        .write(reinterpret_cast<const char*>(&status), sizeof status);
    list = ListNodes(tree.node);
    EXPECT_NE(RowOf(list.out, 1).find(" free "), std::string::npos) << list.out;
    EXPECT_NE(RowOf(list.out, 2).find(" 17 Chatting "), std::string::npos) << list.out;

    Listed wrong = ListNodes(tree.node, {"nodes", "--bogus"});
    EXPECT_EQ(wrong.code, 1);
    EXPECT_NE(wrong.err.find("nodes takes only --watch"), std::string::npos) << wrong.err;
}

TEST(Nodes, WatchAttachesAndHangsUp) {
    if (!e2e::ProgramOnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    TwoNodes tree;
    ASSERT_TRUE(tree.Start());
    e2e::Tmux sysop;
    std::string root = tree.node.tree.Root();
    ASSERT_TRUE(sysop.Start(std::string(FILTRACE_BINARY) + " nodes --watch",
                            {{"VELDAN", fixture::BbsTree::Veldan}, {"DOS_DRIVE_C", root}}, 60, 12));
    ASSERT_TRUE(sysop.WaitFor("Lis Tener")) << sysop.Capture();
    // Sixty columns cut the rows: the foot tells of the node under the cursor.
    ASSERT_TRUE(sysop.WaitFor("node 1: local, door " + std::to_string(tree.door.Pid()) +
                              ", console " + tree.console.substr(0, 20)))
        << sysop.Capture();

    ASSERT_TRUE(sysop.SendKeys({"Enter"}));
    ASSERT_TRUE(sysop.WaitFor("Enter Filename or ENTER to quit:")) << sysop.Capture();
    ASSERT_TRUE(sysop.SendKeys({"C-]"}));
    ASSERT_TRUE(sysop.WaitFor("Enter attach")) << sysop.Capture();
    ASSERT_TRUE(tree.door.Running());

    // Node 2 is free: nothing to hang up there.
    ASSERT_TRUE(sysop.SendKeys({"Down", "h"}));
    ASSERT_TRUE(sysop.WaitFor("node 2 is free")) << sysop.Capture();
    ASSERT_TRUE(sysop.SendKeys({"Up", "h"}));
    ASSERT_TRUE(sysop.WaitFor("hang up node 1? y/n")) << sysop.Capture();
    ASSERT_TRUE(sysop.SendKeys({"y"}));
    EXPECT_EQ(tree.door.Wait(), 128 + SIGHUP);
    ASSERT_TRUE(sysop.WaitFor("node 1 hung up")) << sysop.Capture();
    ASSERT_TRUE(sysop.SendKeys({"Down", "Up"}));
    int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    while (sysop.Capture().find(" busy ") != std::string::npos && e2e::NowUs() < deadline)
        e2e::SleepMs(50);
    EXPECT_EQ(sysop.Capture().find(" busy "), std::string::npos) << sysop.Capture();
    ASSERT_TRUE(sysop.SendKeys({"q"}));
}

}  // namespace
