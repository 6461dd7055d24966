// A caller who drops the line, at the prompt or in the middle of a report,
// through either driver and over each host end that passes a hang-up on: the
// door ends as a lost carrier, with node status 0 and exit code 0.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/e2e/serial_call.h"

namespace {

using e2e::HostEnd;

constexpr int Fossil = 1;
constexpr int Uart = 2;
constexpr const char* Prompt = "Enter Filename or";

// (A socat pty pair keeps its side open when the caller closes the other, so
// no hang-up reaches the door there; a pty whose other end closes is the host
// line's own test.)
using HangUpCase = std::tuple<int, HostEnd, std::string>;

class SerialHangUp : public testing::TestWithParam<HangUpCase> {};

TEST_P(SerialHangUp, CallerWhoDropsTheLineEndsTheDoorAsLostCarrier) {
    auto [driver, end, suffix] = GetParam();
    e2e::DoorNode node;
    node.SetSerial(driver);
    node.Write();
    e2e::DoorOptions options = node.Options();
    e2e::SerialLine line(end, suffix);
    ASSERT_TRUE(line.Prepare(options)) << line.Error();
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    ASSERT_TRUE(line.Connect()) << line.Error();
    e2e::CallerLine& caller = line.Caller();
    ASSERT_TRUE(caller.ReadUntil(Prompt)) << caller.Received() << door.Stderr();
    caller.Hangup();
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
    EXPECT_NE(node.Dump().find("Lost carrier"), std::string::npos) << node.Dump();
    std::string status = node.NodeStatus();
    ASSERT_EQ(status.size(), 106u) << "NODE.1 written";
    EXPECT_EQ(static_cast<uint8_t>(status[71]), 0) << "the caller's status byte";
}

// The caller drops the line while the door is in the middle of a long
// report: the writes to the dead line only lose the carrier, and the door
// ends as a lost carrier at its next wait for a key.
TEST_P(SerialHangUp, CallerWhoDropsTheLineDuringTheReport) {
    auto [driver, end, suffix] = GetParam();
    e2e::DoorNode node;
    node.SetSerial(driver);
    node.tree.door.SetByte(fixture::door::UserLines, 255);
    node.tree.WriteTransfers(
        "DOWNLOAD.DAT", std::vector<fixture::TransferEntry>(5000, serial::Transfer("Bob", 900)));
    node.Write();
    e2e::DoorOptions options = node.Options();
    e2e::SerialLine line(end, suffix);
    ASSERT_TRUE(line.Prepare(options)) << line.Error();
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    ASSERT_TRUE(line.Connect()) << line.Error();
    e2e::CallerLine& caller = line.Caller();
    ASSERT_TRUE(caller.ReadUntil(Prompt)) << caller.Received() << door.Stderr();
    ASSERT_TRUE(caller.Send("demo.zip\r"));
    ASSERT_TRUE(caller.ReadUntil("DnLoad")) << caller.Received();
    caller.Hangup();
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
    EXPECT_NE(node.Dump().find("Lost carrier"), std::string::npos) << node.Dump();
    std::string status = node.NodeStatus();
    ASSERT_EQ(status.size(), 106u) << "NODE.1 written";
    EXPECT_EQ(static_cast<uint8_t>(status[71]), 0);
}

std::string Name(const testing::TestParamInfo<HangUpCase>& info) {
    std::string name = std::string(std::get<0>(info.param) == Fossil ? "Fossil" : "Uart") +
                       e2e::HostEndName(std::get<1>(info.param));
    for (char c : std::get<2>(info.param))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Lines, SerialHangUp,
                         testing::Values(HangUpCase{Fossil, HostEnd::SocketPair, ""},
                                         HangUpCase{Uart, HostEnd::SocketPair, ""},
                                         HangUpCase{Fossil, HostEnd::Tcp, ",telnet"},
                                         HangUpCase{Uart, HostEnd::Tcp, ",telnet,utf8"},
                                         HangUpCase{Fossil, HostEnd::Stdio, ""},
                                         HangUpCase{Uart, HostEnd::Stdio, ""}),
                         Name);

}  // namespace
