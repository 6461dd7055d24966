// A caller who drops the line while the door is talking: through both
// drivers and over every kind of host end, the door ends by the lost-carrier
// path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/serial_call.h"

namespace {

using namespace serial;

struct DropCase {
    int driver;
    HostEnd end;
};

void PrintTo(const DropCase& c, std::ostream* out) {
    *out << DriverName(c.driver) << " " << e2e::HostEndName(c.end);
}

class SerialDrop : public testing::TestWithParam<DropCase> {};

// The caller hangs up while the report is still coming: the door notices at
// its next key wait and ends through the lost-carrier path.
TEST_P(SerialDrop, CallerWhoDropsTheLineEndsTheDoorWithLostCarrier) {
    const DropCase& c = GetParam();
    DoorCall call;
    call.node.SetSerial(c.driver);
    std::vector<fixture::TransferEntry> many;
    for (int i = 0; i < 60; ++i)
        many.push_back(Transfer("Caller " + std::to_string(i), 1200));
    call.node.tree.WriteTransfers("DOWNLOAD.DAT", many);
    ASSERT_TRUE(call.Start(c.end));
    e2e::CallerLine& caller = call.Caller();
    ASSERT_TRUE(call.Await(Prompt));
    ASSERT_TRUE(caller.Send("DEMO.ZIP\r"));
    ASSERT_TRUE(call.Await("Caller 0 "));
    call.line->Hangup();

    EXPECT_EQ(call.door.Wait(), 0) << call.door.Stderr();
    std::string dump = call.node.Dump();
    for (const char* line :
         {"Veldan Doorkit Version 1.0Beta", Rule76, "■ Closing Comport.", "■ Lost carrier"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << " in\n" << dump;
    EXPECT_EQ(dump.find("BBS closed with error"), std::string::npos) << dump;
    EXPECT_LT(dump.find("Closing Comport."), dump.find("Lost carrier")) << dump;

    std::string status = call.node.NodeStatus();
    ASSERT_EQ(status.size(), fixture::node::Size);
    EXPECT_EQ(uint8_t(status[fixture::node::Status]), 0);
    EXPECT_EQ(status.substr(fixture::node::UserName + 1, uint8_t(status[fixture::node::UserName])),
              "Test Caller");
}

INSTANTIATE_TEST_SUITE_P(
    Door, SerialDrop,
    testing::Values(DropCase{Fossil, HostEnd::SocketPair}, DropCase{Fossil, HostEnd::Tcp},
                    DropCase{Fossil, HostEnd::Stdio}, DropCase{Fossil, HostEnd::Pty},
                    DropCase{Uart, HostEnd::SocketPair}, DropCase{Uart, HostEnd::Tcp},
                    DropCase{Uart, HostEnd::Stdio}, DropCase{Uart, HostEnd::Pty}),
    [](const auto& info) {
        return std::string(DriverName(info.param.driver)) + e2e::HostEndName(info.param.end);
    });

}  // namespace
