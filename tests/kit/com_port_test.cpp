// CommPort: which driver each operation reaches for the node's line rate and
// driver kind, read from CONFIG.<node> as the BBS wrote it.
#include "kit/drivers/com_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/drivers/uart_driver.h"
#include "kit/records/records.h"
#include "pc/bus/devices.h"
#include "tests/kit/fossil_driver_fake.h"
#include "tests/kit/uart_driver_fake.h"
#include "tests/support/kit_test.h"

namespace {

namespace config = fixture::config;

// Puts both fakes on the simulated bus for each test, so a call routed to the wrong driver leaves
// a trace in that driver's fake. The test then picks the driver and line rate through Configure.
class ComPortTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        bus::Reset();
        FakeFossil::Install();
        uart.Attach(0x3F8, 4);
    }
    void TearDown() override {
        // The driver's state outlives a test, so it is reset here, before the bus under it is.
        UartReset();
        bus::Reset();
        KitTest::TearDown();
    }

    // Driver 1 selects FOSSIL and 2 the UART; a speed of 0 means a local node. Values set earlier
    // in tree.config, such as UartIrq, are kept and written out here, but parity, data bits and
    // stop bits are overwritten, so a test wanting others must set them afterwards and load again.
    void Configure(uint8_t driver, int32_t speed, uint8_t port = 1) {
        tree.config.SetByte(config::ComDriver, driver)
            .SetByte(config::ComPort, port)
            .SetLe32(config::ComSpeed, speed)
            .SetByte(config::Parity, 'N')
            .SetByte(config::DataBits, 8)
            .SetByte(config::StopBits, 1);
        tree.WriteConfig();
        NodeNumber = 1;
        ASSERT_EQ(LoadBbsConfig(), 0);
    }

    FakeUart uart;
};

struct NeutralCase {
    const char* what;
    uint8_t driver;
    int32_t speed;
};

class ComPortNeutralTest : public ComPortTest, public ::testing::WithParamInterface<NeutralCase> {};

TEST_P(ComPortNeutralTest, EveryOperationReturnsAtOnce) {
    // With the FOSSIL absent, a routed ComOpen would end the program; the waiting CR and the modem
    // status with carrier and ring set would turn the queries below true.
    Configure(GetParam().driver, GetParam().speed);
    // Either driver would have something to say if it were asked.
    FakeFossil::present = false;
    FakeFossil::CallerTypes("\r");
    uart.msr = 0xF0;
    uart.rx = {'x'};

    ComOpen();
    EXPECT_FALSE(ComCharReady());
    EXPECT_EQ(ComGetChar(), 0);
    ComSendText("text");
    ComSendLine("line");
    EXPECT_FALSE(ComCarrier());
    EXPECT_FALSE(ComRing());
    ComFlush();
    ComHangUp();
    ComClose();

    EXPECT_TRUE(FakeFossil::calls.empty());
    EXPECT_TRUE(uart.log.empty());
    EXPECT_FALSE(UartInfo().Open);
}

// Speed 0 makes the node local even with a valid driver number, while a driver number other than 1
// or 2 stays silent even at 19200.
INSTANTIATE_TEST_SUITE_P(Configs, ComPortNeutralTest,
                         ::testing::Values(NeutralCase{"LocalFossilNode", 1, 0},
                                           NeutralCase{"LocalUartNode", 2, 0},
                                           NeutralCase{"NoDriver", 0, 19200},
                                           NeutralCase{"UnknownDriver", 3, 19200}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ComPortTest, FossilOpenActivatesThenSetsTheLineAndNothingElse) {
    Configure(1, 2400, 2);
    // Configure has just written 8N1, so the 7E1 line needs a second write and load.
    tree.config.SetByte(config::Parity, 'E').SetByte(config::DataBits, 7);
    tree.WriteConfig();
    ASSERT_EQ(LoadBbsConfig(), 0);

    ComOpen();
    std::vector<uint8_t> expected = {0x04, 0x00};
    EXPECT_EQ(FakeFossil::Functions(), expected);
    // FOSSIL ports count from 0: configured port 2 goes out as DX 1.
    EXPECT_EQ(FakeFossil::calls[0].regs.dx, 1);
    EXPECT_EQ(FakeFossil::calls[1].regs.dx, 1);
    // 0xBA is 101 11 0 10 in binary: 2400 baud, even parity, one stop bit, 7 data bits.
    EXPECT_EQ(FakeFossil::calls[1].regs.al(), 0xBA);

    // The port stays the BBS's: closing makes no call.
    ComClose();
    EXPECT_EQ(FakeFossil::calls.size(), 2u);
}

TEST_F(ComPortTest, FossilNodeWithoutADriverEndsAtOpen) {
    Configure(1, 19200);
    FakeFossil::present = false;
    EXPECT_EQ(EndCode([] { ComOpen(); }), 1);
    EXPECT_EQ(ScreenRow(4), "\xFE Fossil driver is not loaded.");
    // The failed activation is the last call; the line setting 0x00 is not attempted.
    EXPECT_EQ(FakeFossil::Functions(), std::vector<uint8_t>{0x04});
}

TEST_F(ComPortTest, LineEndIsCrLfThroughFossilAndLfCrThroughTheUart) {
    Configure(1, 19200);
    ComSendLine("");
    ComSendLine("ok");
    EXPECT_EQ(FakeFossil::sent, "\r\nok\r\n");

    Configure(2, 19200);
    ComOpen();
    ComSendLine("");
    ComSendLine("ok");
    EXPECT_EQ(uart.sent, "\n\rok\n\r");
}

TEST_F(ComPortTest, LongestTextGoesOutWholeOnceThroughEitherDriver) {
    std::string text;
    // Runs from 255 down to 1, so each byte value except 0 is sent once and any translation or
    // loss shows.
    for (int i = 0; i < 255; ++i)
        text.push_back(static_cast<char>(255 - i));
    Configure(1, 19200);
    ComSendText(text);
    EXPECT_EQ(FakeFossil::sent, text);

    Configure(2, 19200);
    ComOpen();
    ComSendText(text);
    EXPECT_EQ(uart.sent, text);
}

TEST_F(ComPortTest, UartOpenTakesTheCustomTextsOnlyWithACustomIrq) {
    uart.Detach();
    FakeUart custom;
    custom.Attach(0x2E8, 5);
    // The texts carry their own radix: "$2E8" is hexadecimal, "13" is decimal and so gives vector
    // 0x0D, which is IRQ 5 plus 8.
    tree.config.SetByte(config::UartIrq, 5)
        .SetText(config::UartBase, config::UartBaseCap, "$2E8")
        .SetText(config::UartVector, config::UartVectorCap, "13");
    Configure(2, 57600, 1);
    ComOpen();
    UartDriverInfo info = UartInfo();
    EXPECT_EQ(info.Base, 0x2E8);
    EXPECT_EQ(info.Irq, 5);
    EXPECT_EQ(info.Vector, 0x0D);
    EXPECT_EQ(bus::GetIntVec(0x0D), &UartReceiveInterrupt);
    EXPECT_FALSE(custom.Writes().empty());
    ComClose();
    // Closing puts back the vector that was there before opening, here none.
    EXPECT_EQ(bus::GetIntVec(0x0D), nullptr);
    custom.Detach();

    // Without a custom IRQ the port table decides, whatever the texts say.
    FakeUart com2;
    com2.Attach(0x2F8, 3);
    // The "$2E8" and "13" texts are still in tree.config; only the IRQ changes, and port 2 gives
    // 0x2F8, IRQ 3 and vector 3 + 8 = 0x0B.
    tree.config.SetByte(config::UartIrq, 0);
    Configure(2, 57600, 2);
    ComOpen();
    info = UartInfo();
    EXPECT_EQ(info.Base, 0x2F8);
    EXPECT_EQ(info.Irq, 3);
    EXPECT_EQ(info.Vector, 0x0B);
    ComClose();
    com2.Detach();
}

TEST_F(ComPortTest, InputCarrierAndRingReachTheFossilPort) {
    Configure(1, 19200, 3);
    EXPECT_FALSE(ComCharReady());
    EXPECT_FALSE(ComRing());
    FakeFossil::CallerTypes("\ra");
    // Over FOSSIL a waiting CR counts as a ring, and asking doesn't consume it: ComGetChar still
    // returns 13 below.
    EXPECT_TRUE(ComRing());
    EXPECT_TRUE(ComCharReady());
    EXPECT_EQ(ComGetChar(), 13);
    EXPECT_EQ(ComGetChar(), 'a');
    EXPECT_TRUE(ComCarrier());
    FakeFossil::carrier = false;
    EXPECT_FALSE(ComCarrier());
    for (const auto& c : FakeFossil::calls)
        EXPECT_EQ(c.regs.dx, 2);
}

TEST_F(ComPortTest, InputCarrierAndRingReachTheUart) {
    Configure(2, 19200);
    ComOpen();
    uart.Receive("hi");
    // Lets the receive interrupt run, since ComGetChar takes what the handler has stored.
    bus::Settle();
    EXPECT_TRUE(ComCharReady());
    EXPECT_EQ(ComGetChar(), 'h');
    EXPECT_EQ(ComGetChar(), 'i');
    EXPECT_FALSE(ComCharReady());
    EXPECT_TRUE(ComCarrier());
    EXPECT_FALSE(ComRing());
    // 0x70 clears bit 7, carrier detect, and keeps bit 6, ring indicator, so here the ring comes
    // from the modem status and not from a received CR.
    uart.msr = 0x70;
    EXPECT_FALSE(ComCarrier());
    EXPECT_TRUE(ComRing());
}

// The same call acts on opposite directions: one FOSSIL output flush, but for the UART the
// received bytes are discarded.
TEST_F(ComPortTest, FlushWaitsForFossilOutputAndDropsUartInput) {
    Configure(1, 19200);
    ComFlush();
    EXPECT_EQ(FakeFossil::flushes, 1);

    Configure(2, 19200);
    ComOpen();
    uart.Receive("stale");
    bus::Settle();
    ComFlush();
    EXPECT_FALSE(ComCharReady());
}

TEST_F(ComPortTest, HangUpThroughEitherDriver) {
    Configure(1, 19200);
    FakeFossil::dropCarrierOnDtr = true;
    ComHangUp();
    // 0x06 sets DTR and 0x03 asks for the status, where the fake reports the carrier gone.
    EXPECT_EQ(FakeFossil::Functions(), (std::vector<uint8_t>{0x06, 0x06, 0x03, 0x03}));

    Configure(2, 19200);
    ComOpen();
    // Forgets the writes made while opening, so only those of the hang-up are compared: modem
    // control register 4 drops DTR and RTS with 0x00, then raises both with 0x03.
    uart.ClearLog();
    ComHangUp();
    EXPECT_EQ(uart.WritesTo(4), (std::vector<uint8_t>{0x00, 0x03}));
}

}  // namespace
