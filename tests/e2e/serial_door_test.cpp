// The built door's serial start-up: a FOSSIL node without a FOSSIL driver, and
// a local node whose configured driver is never asked for.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::HostEnd;

constexpr int Fossil = 1;
constexpr const char* Rule76 =
    "────────────────────────────────────────────────────────────────────────────";

// A FOSSIL node whose driver is not resident, or whose port has no host end
// (no driver answers for it): the start-up stops with its own screen and 1.
TEST(SerialFossil, MissingDriverShowsItsScreenAndEndsWithOne) {
    for (bool withLine : {true, false}) {
        SCOPED_TRACE(withLine ? "DOS_FOSSIL=0" : "no host end on COM1");
        e2e::DoorNode node;
        node.SetSerial(Fossil);
        node.Write();
        e2e::DoorOptions options = node.Options();
        e2e::SerialLine line(HostEnd::SocketPair);
        if (withLine) {
            ASSERT_TRUE(line.Prepare(options)) << line.Error();
            options.env.push_back({"DOS_FOSSIL", "0"});
        }
        e2e::Process door;
        ASSERT_TRUE(door.Start(options)) << door.Error();
        EXPECT_EQ(door.Wait(), 1) << door.Stderr();
        std::string dump = node.Dump();
        for (const char* text : {"Veldan BBS System v1.0", Rule76, "■ BBS closed with errors.",
                                 "■ Fossil driver is not loaded."})
            EXPECT_NE(dump.find(text), std::string::npos) << text << " in\n" << dump;
        EXPECT_NE(door.Stderr().find("Fossil driver is not loaded."), std::string::npos)
            << door.Stderr();
        if (withLine) {
            line.Caller().ReadFor(50);
            EXPECT_EQ(line.Caller().Received(), "") << "nothing is sent on the line";
        }
    }
}

// A local node (line rate 0) never looks for the FOSSIL driver, whatever its
// driver kind: the query runs on the local keyboard and screen.
TEST(SerialLocal, LocalNodeRunsWithoutAnyDriver) {
    e2e::DoorNode node;
    node.SetSerial(Fossil, 0);
    node.Write();
    std::string keys = node.tree.Root() + "/keys";
    { std::ofstream(keys) << "demo.zip\r \r"; }
    e2e::DoorOptions options = node.Options();
    options.env.push_back({"DOS_FOSSIL", "0"});
    options.env.push_back({"DOS_KEYBOARD", keys});
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
    std::string dump = node.Dump();
    EXPECT_NE(dump.find("Filtrace v1.0 for Veldan"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Fossil driver"), std::string::npos) << dump;
}

}  // namespace
