// The two ends of a door run: what DoorFail and CloseDoor leave on the local
// screen, on the caller's line, in NODE.<node> and VELCAP.<node>, and which
// exit code the BBS gets.
#include "kit/lifecycle/shutdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/drivers/com_port.h"
#include "kit/drivers/uart_driver.h"
#include "kit/lifecycle/startup.h"
#include "kit/output/capture.h"
#include "kit/records/records.h"
#include "kit/screen/console_helpers.h"
#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "tests/kit/fossil_driver_fake.h"
#include "tests/kit/uart_driver_fake.h"
#include "tests/support/kit_test.h"

namespace {

namespace config = fixture::config;
namespace door = fixture::door;
namespace node = fixture::node;

const std::string Rule(76, '\xC4');
// The name ends in the node number, 1 in the door record that SetUp fills.
const char* NodeFile = "C:\\VELDAN\\NODE\\NODE.1";

// Runs a door on a fake FOSSIL or a fake UART and looks at what is left after its end. A test
// first changes the records in the tree, then calls Start, which writes them to files and starts
// the kit, and then Fail or CloseDoor. ExpectEverythingReleased relies on the heap size that Start
// has noted.
class ShutdownTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        bus::Reset();
        FakeFossil::Install();
        uart.Attach(0x3F8, 4);
        tree.config.SetText(config::HangupText, config::HangupTextCap, "Goodbye!");
        tree.door.SetText(door::UserName, door::UserNameCap, "Ann Caller")
            .SetLe32(door::TimeLeft, 1234)
            .SetByte(door::Node, 1);
        SetParams({"1"});
    }
    void TearDown() override {
        UartReset();
        bus::Reset();
        KitTest::TearDown();
    }

    // A node on the given driver (0 speed: local), started the real way.
    void Start(uint8_t driver, int32_t speed) {
        tree.config.SetByte(config::ComDriver, driver)
            .SetByte(config::ComPort, 1)
            .SetLe32(config::ComSpeed, speed)
            .SetByte(config::Parity, 'N')
            .SetByte(config::DataBits, 8)
            .SetByte(config::StopBits, 1);
        tree.WriteConfig();
        tree.WriteDoorInfo();
        // Measured before StartDoor, so that everything the kit allocates from then on must be
        // given back to reach this figure again.
        heapBefore = dos::MemAvail();
        StartDoor();
        // The traffic of the start is dropped from both logs, so the tests see only what the
        // shutdown does.
        FakeFossil::calls.clear();
        uart.ClearLog();
    }

    // DoorFail must end the program, and EndCode catches that end as an exit code. If it returns
    // instead, the result is -1, which can't equal a code of one byte.
    int Fail(uint8_t code, const std::string& reason, bool hangup) {
        std::optional<int> end = EndCode([&] { DoorFail(code, reason, hangup); });
        EXPECT_TRUE(end.has_value()) << "DoorFail returned";
        return end.value_or(-1);
    }

    // The messages follow from row 4 on and the row after the last must be blank, so an extra line
    // is noticed too: two messages fill rows 4 and 5, and row 6 is checked.
    void ExpectShutdownScreen(const std::vector<std::string>& messages) {
        std::string banner = ScreenRow(1);
        EXPECT_EQ(banner.rfind("Veldan Doorkit Version 1.0Beta ", 0), 0u) << banner;
        EXPECT_LE(banner.size(), 77u);
        EXPECT_EQ(ScreenRow(2), Rule);
        EXPECT_EQ(ScreenRow(3), "\xFE Closing Comport.");
        int row = 4;
        for (const std::string& m : messages)
            EXPECT_EQ(ScreenRow(row++), m);
        EXPECT_EQ(ScreenRow(row), "");
        EXPECT_EQ(crt::ScreenRows(), 25);
    }

    void ExpectEverythingReleased() {
        EXPECT_EQ(KitRoot, nullptr);
        EXPECT_EQ(ScreenSaveBuffer, nullptr);
        EXPECT_EQ(dos::MemAvail(), heapBefore);
    }

    void ExpectNodeStatusZero() {
        ASSERT_TRUE(tree.Exists(NodeFile));
        fixture::Record status = fixture::ReadRecordBytes(tree.ReadFile(NodeFile));
        // The size is settled first because the fields below are read from the bytes of the
        // record.
        ASSERT_EQ(status.bytes.size(), node::Size);
        EXPECT_EQ(status.Byte(node::Status), 0);
        EXPECT_EQ(status.Text(node::UserName), "Ann Caller");
        EXPECT_EQ(status.Le32(node::TimeLeft), 1234);
        EXPECT_EQ(status.Text(node::Activity), "");
    }

    size_t heapBefore = 0;
    FakeUart uart;
};

// The same call on a serial line, in the next test, shows no error line. On a local node code 100
// is reported like other codes that are not zero.
TEST_F(ShutdownTest, SysopExitOnALocalNodeShowsTheErrorLineWithCode100) {
    Start(1, 0);
    EXPECT_EQ(Fail(100, "Sysop exit.", false), 100);
    ExpectShutdownScreen({"\xFE Sysop exit.", "\xFE BBS closed with error: 100"});
    ExpectNodeStatusZero();
    ExpectEverythingReleased();
    // The screen says that the port is closed, yet a local node makes no FOSSIL call even with
    // that driver configured.
    EXPECT_TRUE(FakeFossil::calls.empty());
}

TEST_F(ShutdownTest, SysopExitOnASerialLineLeavesTheCallerOnLine) {
    Start(1, 19200);
    EXPECT_EQ(Fail(100, "Sysop exit.", false), 100);
    ExpectShutdownScreen({"\xFE Sysop exit."});
    EXPECT_EQ(FakeFossil::sent, "");
    EXPECT_TRUE(FakeFossil::dtr);
    // Only the output flush: no hang-up, no DTR change, no deinitialisation.
    EXPECT_EQ(FakeFossil::Functions(), std::vector<uint8_t>{0x08});
    ExpectNodeStatusZero();
    ExpectEverythingReleased();
}

TEST_F(ShutdownTest, LostCarrierOnFossilSaysGoodbyeHangsUpAndEndsWithZero) {
    Start(1, 19200);
    // The fake drops the carrier when DTR goes down, as a modem would, so the lost carrier below
    // proves that DTR was lowered.
    FakeFossil::dropCarrierOnDtr = true;
    EXPECT_EQ(Fail(0, "Lost carrier", true), 0);
    // The hang-up text from the configuration, followed by two carriage returns.
    EXPECT_EQ(FakeFossil::sent, "Goodbye!\r\r");
    EXPECT_FALSE(FakeFossil::carrier);
    std::vector<uint8_t> f = FakeFossil::Functions();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back(), 0x08);  // flushed after the hang-up
    ExpectShutdownScreen({"\xFE Lost carrier"});
    ExpectNodeStatusZero();
    ExpectEverythingReleased();
}

TEST_F(ShutdownTest, LostCarrierOnTheUartDropsDtrAndGivesTheUartBack) {
    // Vector 0x0C belongs to IRQ 4 (8 + 4), the line the fake UART is attached to. The vector and
    // the interrupt mask at port 0x21 are noted before the start, so the test can tell that both
    // are put back.
    bus::SetIntVec(0x0C, nullptr);
    uint8_t maskBefore = bus::PortIn(0x21);
    Start(2, 38400);
    ASSERT_TRUE(UartInfo().Open);
    // Leaves input waiting in the driver, so that the flush at the end has something to drop.
    uart.Receive("unread");
    bus::Settle();
    EXPECT_EQ(Fail(0, "Lost carrier", true), 0);

    EXPECT_EQ(uart.sent, "Goodbye!\r\r");
    EXPECT_EQ(uart.mcr, 0x03);  // the hang-up's last state
    EXPECT_FALSE(UartInfo().Open);
    EXPECT_FALSE(UartCharReady());  // the flush dropped what the caller had sent
    EXPECT_EQ(bus::GetIntVec(0x0C), nullptr);
    EXPECT_EQ(bus::PortIn(0x21), maskBefore);
    ExpectShutdownScreen({"\xFE Lost carrier"});
    ExpectEverythingReleased();
}

// Neither the missing flag nor the empty reason keeps the line up: code 7 still lowers DTR, but
// the caller is sent no text. Code 100 above is the one that leaves the caller on line.
TEST_F(ShutdownTest, OtherCodeWithoutHangupFlagStillHangsUpWithoutTheText) {
    Start(1, 19200);
    FakeFossil::dropCarrierOnDtr = true;
    EXPECT_EQ(Fail(7, "", false), 7);
    EXPECT_EQ(FakeFossil::sent, "");
    EXPECT_FALSE(FakeFossil::carrier);
    // An empty reason writes no reason line.
    ExpectShutdownScreen({"\xFE BBS closed with error: 7"});
}

TEST_F(ShutdownTest, NodeStatusIsRewrittenWithZeroOverAChatStatus) {
    Start(1, 0);
    // Puts a status other than zero into the file first, so the zero found afterwards must come
    // from DoorFail.
    WriteNodeStatus(17, "");
    EXPECT_EQ(Fail(0, "User timeout", true), 0);
    ExpectNodeStatusZero();
    ExpectShutdownScreen({"\xFE User timeout"});
}

TEST_F(ShutdownTest, HeldScreenSaveBufferAndCaptureFileAreGivenBack) {
    tree.door.SetByte(door::CaptureOn, 1);
    Start(1, 0);
    SaveLocalScreen(ScreenSaveBuffer);
    // Without a buffer in use the check for its release would pass without proving anything.
    ASSERT_NE(ScreenSaveBuffer, nullptr);
    dos::WriteLine(CaptureFile, "captured line");
    EXPECT_EQ(Fail(0, "Forced logoff", true), 0);
    ExpectEverythingReleased();
    // The test itself neither flushes nor closes the file, so the line can only have reached it
    // through the shutdown.
    EXPECT_EQ(tree.ReadFile("C:\\VELDAN\\DATA\\VELCAP.1"), "captured line\r\n");
    ExpectShutdownScreen({"\xFE Forced logoff"});
}

TEST_F(ShutdownTest, CloseDoorKeepsTheCallUpAndTheScreenAsItIs) {
    tree.door.SetByte(door::CaptureOn, 1);
    uart.mcr = 0x03;  // the BBS left DTR and RTS up
    Start(2, 19200);
    crt::Write("the report's last line");
    std::string rowBefore = ScreenRow(crt::WindowTop() + crt::WhereY() - 1);
    dos::WriteText(CaptureFile, "everything up to ");
    dos::WriteLine(CaptureFile, "the last line");
    uart.ClearLog();

    // Called directly and not through Fail, because CloseDoor returns to its caller.
    CloseDoor();

    EXPECT_EQ(tree.ReadFile("C:\\VELDAN\\DATA\\VELCAP.1"), "everything up to the last line\r\n");
    // Only the failing end writes a node status; after a normal end there is no such file.
    EXPECT_FALSE(tree.Exists(NodeFile));
    EXPECT_EQ(ScreenRow(crt::WindowTop() + crt::WhereY() - 1), rowBefore);
    EXPECT_FALSE(UartInfo().Open);
    EXPECT_TRUE(uart.WritesTo(4).empty());  // DTR and RTS untouched
    // The BBS's 0x03 plus 0x08, the OUT2 bit that lets the UART's interrupts through. It was added
    // at the start and stays, since the shutdown writes nothing to this register.
    EXPECT_EQ(uart.mcr, 0x0B);
    EXPECT_EQ(uart.sent, "");
    ExpectEverythingReleased();
}

}  // namespace
