// Files a careless sysop leaves in the BBS tree, tried with the built door:
// a transfer log that is a FIFO, and NODE.<node> on a disk that is full.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* AltH = "\0#";  // the sysop's hang-up key: 0 and scan code 35

// The sysop's keys as a file the door reads (DOS_KEYBOARD).
void GiveKeys(e2e::DoorNode& node, e2e::DoorOptions& options, std::string_view keys) {
    std::string path = node.tree.Root() + "/keys";
    std::ofstream(path, std::ios::binary) << keys;
    options.env.push_back({"DOS_KEYBOARD", path});
}

TEST(OddFiles, FifoTransferLogEndsWithTheErrorReport) {
    e2e::DoorNode node;
    node.Write();
    std::string log = node.tree.HostPath("C:\\VELDAN\\DATA\\UPLOAD.DAT");
    std::filesystem::remove(log);
    ASSERT_EQ(mkfifo(log.c_str(), 0666), 0);
    e2e::DoorOptions options = node.Options();
    GiveKeys(node, options, "readme.txt\r\r\r");
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    EXPECT_EQ(door.Wait(), 5) << "the door held in the FIFO's open, or passed it over\n"
                              << node.Dump();
    EXPECT_NE(node.Dump().find("Runtime error 5"), std::string::npos) << node.Dump();
    EXPECT_NE(door.Stderr().find("Runtime error 5"), std::string::npos) << door.Stderr();
}

// Ends a call by the sysop's hang-up key on a local node, so that the door
// writes NODE.1 through DoorFail, and says whether that ended as it should.
void HangUpOnce(e2e::DoorNode& node, bool limitFileSize) {
    e2e::DoorOptions options = node.Options();
    GiveKeys(node, options, std::string(AltH, 2));
    e2e::Process door;
    {
        // Where no small file system can be mounted, a file size limit that
        // the door inherits stands for the full disk (less than one record).
        std::optional<FileSizeLimit> full;
        if (limitFileSize) full.emplace(100);
        ASSERT_TRUE(door.Start(options)) << door.Error();
    }
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
    // The screen's dump is cut short by the same limit.
    if (!limitFileSize) {
        EXPECT_NE(node.Dump().find("Sysop hangup."), std::string::npos) << node.Dump();
    }
}

struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
};

const std::string OldRecord(106, 'B');

TEST(OddFiles, NodeStatusUnderAFileSizeLimitKeepsTheOldRecord) {
    e2e::DoorNode node;
    node.Write();
    std::string nodeFile = std::string(fixture::BbsTree::NodeDir) + "\\NODE.1";
    node.tree.WriteFile(nodeFile, OldRecord);
    HangUpOnce(node, true);
    EXPECT_EQ(node.NodeStatus(), OldRecord);
    std::string dir = node.tree.HostPath(fixture::BbsTree::NodeDir);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find("NODE.1.new"), std::string::npos)
            << "left beside it: " << entry.path();
}

TEST(OddFiles, NodeStatusOnAFullFileSystemKeepsTheOldRecord) {
    e2e::DoorNode node;
    std::string dir = node.tree.HostPath(fixture::BbsTree::NodeDir);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    Unmount unmount{dir};
    node.Write();  // VELDOOR.1 into the small file system
    std::string nodeFile = std::string(fixture::BbsTree::NodeDir) + "\\NODE.1";
    node.tree.WriteFile(nodeFile, OldRecord);
    {
        std::ofstream filler(dir + "/FILLER", std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    HangUpOnce(node, false);
    EXPECT_EQ(node.NodeStatus(), OldRecord);

    // With room again, the same hang-up writes the fresh record.
    std::filesystem::remove(dir + "/FILLER");
    HangUpOnce(node, false);
    EXPECT_EQ(node.NodeStatus().size(), 106u);
    EXPECT_NE(node.NodeStatus(), OldRecord);
}

}  // namespace
