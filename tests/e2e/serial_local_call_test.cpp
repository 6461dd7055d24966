// The sysop's own use of a node whose line is tcp:, through both drivers: the
// door starts with nobody on the line, and a caller who connects meanwhile is
// not taken as the call. Through the UART the waiting caller rings (RI) and
// brings the incoming-call alarm; the FOSSIL driver's ring is the modem's
// carriage return in the input, which a socket has no modem to send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/serial_call.h"

namespace {

using namespace serial;
namespace config = fixture::config;
namespace door = fixture::door;

class SerialLocalCall : public testing::TestWithParam<int> {};

TEST_P(SerialLocalCall, WaitingCallerRingsAndIsNotTaken) {
    e2e::DoorNode node;
    node.SetSerial(GetParam(), 38400);
    node.tree.door.SetByte(door::LocalMode, 1);
    node.tree.door.SetByte(door::StatusLineOn, 1);
    node.tree.config.SetByte(config::RingAlert, 1);
    node.Write();
    // A FIFO, so that the sysop's Enter comes only once the caller waits.
    std::string keys = node.tree.Root() + "/keys";
    ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
    int keyFd = open(keys.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keyFd, 0);
    e2e::DoorOptions options = node.Options();
    options.env.push_back({"DOS_KEYBOARD", keys});
    e2e::SerialLine line(HostEnd::Tcp);
    ASSERT_TRUE(line.Prepare(options)) << line.Error();
    e2e::Process process;
    ASSERT_TRUE(process.Start(options)) << process.Error();
    ASSERT_TRUE(line.Connect()) << line.Error() << process.Stderr();
    // The door's key wait looks at the ring on every turn; give it a few
    // turns with the caller waiting before the sysop ends the query.
    e2e::SleepMs(1000);
    ASSERT_EQ(write(keyFd, "\r", 1), 1);

    EXPECT_EQ(process.Wait(), 0) << process.Stderr();
    close(keyFd);
    std::vector<std::string> rows = e2e::Lines(node.Dump());
    ASSERT_GE(rows.size(), 2u) << node.Dump();
    if (GetParam() == Uart) {
        EXPECT_EQ(rows[1].rfind(" INCOMMING CALL!", 0), 0u) << node.Dump();
    }
    EXPECT_NE(node.Dump().find("Enter Filename"), std::string::npos) << node.Dump();
    // The line was the local call's: the waiting caller hears only that it
    // is busy, when the door's end closes it.
    EXPECT_TRUE(line.Caller().SawHangup(e2e::WaitLimitMs));
    EXPECT_EQ(line.Caller().Received(), "All lines are busy. Please call again later.\r\n")
        << "the waiting caller was answered";
}

INSTANTIATE_TEST_SUITE_P(Door, SerialLocalCall, testing::Values(Fossil, Uart),
                         [](const auto& info) { return std::string(DriverName(info.param)); });

}  // namespace
