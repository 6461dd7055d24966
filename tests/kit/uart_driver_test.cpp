// The UART driver at register level: what it writes to the 8250 and the 8259,
// and how its receive interrupt fills the ring through the bus's real
// interrupt delivery.
#include "kit/drivers/uart_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/records/records.h"
#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"
#include "tests/kit/uart_driver_fake.h"
#include "tests/support/reset_kit.h"
#include "tests/support/test_support.h"

namespace {

// Runs the driver against a fake 8250 on the port bus and checks register writes, the interrupt
// controller's mask and the interrupt vector. Received bytes go from FakeUart over the bus
// interrupt to the driver's handler and its ring, from where UartGetChar takes them. Arrive waits
// for that delivery to settle, so the checks after it see the result. Sending is tested through
// status values that a test fixes or scripts by read number, with a fake clock for the waits. The
// driver's state outlives a single test, so it is reset before and after each.
constexpr uint16_t PicMask = 0x21;
// IRQ 4 and 5 start masked, so that opening on either one visibly clears its bit.
constexpr uint8_t MaskBefore = 0xB8;  // IRQ 3, 4, 5 and 7 masked

// Marks the vector as belonging to someone else; the tests compare its address after a close.
void OtherHandler() {}

class UartDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before bus::Reset, because resetting an open driver still gives back its vector
        // and controller mask through the bus.
        UartReset();
        bus::Reset();
        dos::Reset();
        // Turns the end of the program into an exception, which the run-time error test catches to
        // look at the state left behind.
        dos::SetHaltHook(ThrowProgramEnded);
        timer::UseFakeClock(2026, 3, 7, 12, 0, 0);
        // The clock has to move on during a single UartSendChar call, or a wait with a time limit
        // would not end.
        timer::SetFakeClockStep(1);
        uart.Attach(0x3F8, 4);
        bus::PortOut(PicMask, MaskBefore);
    }
    void TearDown() override {
        UartReset();
        bus::Reset();
    }

    // Zero for base, IRQ and vector takes the port's table values, for port 1 0x3F8, 4 and 0x0C.
    void Open(int32_t rate = 2400, uint8_t dataBits = 8, char parity = 'N', uint8_t stopBits = 1) {
        UartOpen(1, rate, 0, 0, 0, dataBits, parity, stopBits);
    }
    // Bytes arrive on the wire; the interrupt thread takes what it may.
    void Arrive(const std::string& bytes) {
        uart.Receive(bytes);
        // Delivery runs on another thread, so a check made without this could come too early.
        bus::Settle();
    }

    FakeUart uart;
};

TEST_F(UartDriverTest, OpenProgramsFormatMaskInterruptAndDivisorInOrder) {
    uart.mcr = 0x03;  // DTR and RTS already up from the BBS
    Open(2400);

    std::vector<std::pair<uint16_t, uint8_t>> writes;
    for (const auto& a : uart.Writes())
        writes.push_back({a.offset, a.value});
    // The order matters as offsets 0 and 1 mean data and interrupt enable with the latch off, but
    // the divisor's two halves with it on. OUT2 is added to what was there, 0x03 + 0x08 = 0x0B, so
    // the BBS's DTR and RTS stay up and the call goes on.
    std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {3, 0x03},             // data format
        {3, 0x03},             // divisor latch off
        {1, 0x01},             // received data only
        {4, 0x0B},             // OUT2 added, DTR and RTS kept
        {3, 0x83},             // divisor latch on
        {0, 0x30}, {1, 0x00},  // 115200 / 2400 = 48
        {3, 0x03},
    };
    EXPECT_EQ(writes, expected);
    // IRQ 4 is bit 4, so the mask goes from 0xB8 to 0xA8 and the other lines keep their state.
    EXPECT_EQ(bus::PortIn(PicMask), MaskBefore & ~0x10);
    // The first controller's lines start at vector 8, so IRQ 4 is 0x0C.
    EXPECT_EQ(bus::GetIntVec(0x0C), &UartReceiveInterrupt);

    // Line status and receive buffer are read once to clear them.
    int lsrReads = 0, rbrReads = 0;
    for (const auto& a : uart.log) {
        if (!a.write && a.offset == 5) ++lsrReads;
        if (!a.write && a.offset == 0) ++rbrReads;
    }
    EXPECT_EQ(lsrReads, 1);
    EXPECT_EQ(rbrReads, 1);

    UartDriverInfo info = UartInfo();
    EXPECT_TRUE(info.Open);
    EXPECT_EQ(info.Base, 0x3F8);
    EXPECT_EQ(info.Irq, 4);
    EXPECT_EQ(info.Vector, 0x0C);
}

TEST_F(UartDriverTest, InterruptsStayOffWhileTheDivisorLatchIsSelected) {
    Open(9600);
    bool sawLatch = false;
    for (const auto& a : uart.Writes()) {
        // The fake logs a write before it takes effect, so the write that selects the latch still
        // has dlab false and is caught by its bit 7. An interrupt in this stretch would read the
        // divisor in place of a received byte.
        if (a.dlab || (a.offset == 3 && (a.value & 0x80))) {
            sawLatch = true;
            EXPECT_FALSE(a.interruptsEnabled) << "write to " << a.offset;
        }
    }
    // Without this the test would also pass if no write ever met the condition above.
    EXPECT_TRUE(sawLatch);
    EXPECT_TRUE(bus::InterruptsEnabled());
}

struct DivisorCase {
    int32_t rate;
    uint8_t low, high;
};

class UartDivisorTest : public UartDriverTest, public ::testing::WithParamInterface<DivisorCase> {};

TEST_P(UartDivisorTest, DivisorIsTheClockOverTheRate) {
    Open(GetParam().rate);
    std::vector<std::pair<uint16_t, uint8_t>> latch;
    // With the latch selected, offset 0 is the low byte and offset 1 the high byte.
    for (const auto& a : uart.Writes())
        if (a.dlab && a.offset <= 1) latch.push_back({a.offset, a.value});
    std::vector<std::pair<uint16_t, uint8_t>> expected = {{0, GetParam().low},
                                                          {1, GetParam().high}};
    EXPECT_EQ(latch, expected);
}

// 115200 / 300 = 384 = 0x180, hence 0x80 low and 0x01 high. For 230400 the whole-number quotient
// would be 0, and the driver uses 1, the fastest rate the chip has.
INSTANTIATE_TEST_SUITE_P(Rates, UartDivisorTest,
                         ::testing::Values(DivisorCase{2400, 0x30, 0x00},
                                           DivisorCase{57600, 0x02, 0x00},
                                           DivisorCase{115200, 0x01, 0x00},
                                           DivisorCase{300, 0x80, 0x01},
                                           DivisorCase{230400, 0x01, 0x00}));

struct FormatCase {
    uint8_t dataBits;
    char parity;
    uint8_t stopBits;
    uint8_t lcr;
};

class UartFormatTest : public UartDriverTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(UartFormatTest, LineControlFromTheFormat) {
    const FormatCase& c = GetParam();
    Open(2400, c.dataBits, c.parity, c.stopBits);
    ASSERT_FALSE(uart.WritesTo(3).empty());
    // The first write to line control is the plain format, before the latch bit comes into play.
    EXPECT_EQ(uart.WritesTo(3).front(), c.lcr);
}

// The value is put together from data bits (7 is 0x02, 8 is 0x03), a second stop bit 0x04, and
// parity, odd 0x08 or even 0x18. So 7, 'E', 1 gives 0x02 + 0x18 = 0x1A, and 7, 'O', 2 gives 0x02 +
// 0x04 + 0x08 = 0x0E.
INSTANTIATE_TEST_SUITE_P(Formats, UartFormatTest,
                         ::testing::Values(FormatCase{8, 'N', 1, 0x03}, FormatCase{7, 'E', 1, 0x1A},
                                           FormatCase{7, 'O', 2, 0x0E}, FormatCase{8, 'E', 2, 0x1F},
                                           // only capital letters choose parity here
                                           FormatCase{8, 'e', 1, 0x03}, FormatCase{8, 'o', 1, 0x03},
                                           // 5 and 6 data bits run as 8
                                           FormatCase{5, 'N', 1, 0x03}, FormatCase{6, 'E', 1, 0x1B},
                                           FormatCase{8, 'M', 1, 0x03}));

TEST_F(UartDriverTest, CustomIrqBaseAndVectorReplaceTheTable) {
    // The fake on the default base is taken off the bus; its empty log below shows that the driver
    // used the given address.
    uart.Detach();
    FakeUart custom;
    custom.Attach(0x2E8, 5);
    UartOpen(1, 9600, 0x2E8, 5, 13, 8, 'N', 1);

    EXPECT_FALSE(custom.Writes().empty());
    EXPECT_TRUE(uart.log.empty());
    EXPECT_EQ(bus::GetIntVec(0x0D), &UartReceiveInterrupt);
    EXPECT_EQ(bus::GetIntVec(0x0C), nullptr);
    EXPECT_EQ(bus::PortIn(PicMask), MaskBefore & ~0x20);
    UartDriverInfo info = UartInfo();
    EXPECT_EQ(info.Base, 0x2E8);
    EXPECT_EQ(info.Irq, 5);
    EXPECT_EQ(info.Vector, 0x0D);

    // Its interrupts reach the ring.
    custom.Receive("x");
    bus::Settle();
    EXPECT_TRUE(UartCharReady());
    EXPECT_EQ(UartGetChar(), 'x');
    // The local fake dies with this function, before TearDown resets the driver, so the port is
    // closed and unmapped here.
    UartClose();
    custom.Detach();
}

TEST_F(UartDriverTest, CloseGivesBackWhatOpenFoundAndKeepsTheModemLines) {
    uart.ier = 0x05;
    uart.lcr = 0x1B;
    uart.mcr = 0x03;
    bus::SetIntVec(0x0C, OtherHandler);
    Open();
    // The second open must not save the driver's own settings as the ones to give back; the checks
    // below expect the values from before the first.
    UartOpen(1, 9600, 0, 0, 0, 8, 'N', 1);  // open again: closes first
    uart.ClearLog();
    UartClose();

    std::vector<std::pair<uint16_t, uint8_t>> writes;
    for (const auto& a : uart.Writes())
        writes.push_back({a.offset, a.value});
    // Just interrupt enable and line control are written back. Modem control is left alone, as
    // restoring it could drop the line.
    std::vector<std::pair<uint16_t, uint8_t>> expected = {{1, 0x05}, {3, 0x1B}};
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(uart.mcr, 0x0B);  // DTR and RTS stay up: the call is not dropped
    EXPECT_EQ(bus::PortIn(PicMask), MaskBefore);
    EXPECT_EQ(bus::GetIntVec(0x0C), &OtherHandler);
    EXPECT_FALSE(UartInfo().Open);
}

TEST_F(UartDriverTest, RunTimeErrorGivesTheVectorAndTheControllerBack) {
    uart.ier = 0x00;
    uart.lcr = 0x07;
    bus::SetIntVec(0x0C, OtherHandler);
    Open();
    try {
        // The halt hook throws out of this call, so the driver must have let go of the hardware
        // before the hook runs.
        dos::RunError(dos::ErrAccessDenied);
        FAIL() << "RunError returned";
    } catch (const ProgramEnded& e) {
        EXPECT_EQ(e.code, dos::ErrAccessDenied);
    }
    EXPECT_EQ(bus::GetIntVec(0x0C), &OtherHandler);
    EXPECT_EQ(bus::PortIn(PicMask), MaskBefore);
    EXPECT_EQ(uart.ier, 0x00);
    EXPECT_EQ(uart.lcr, 0x07);
}

TEST_F(UartDriverTest, ResetOfAnOpenDriverGivesTheVectorBack) {
    bus::SetIntVec(0x0C, OtherHandler);
    Open();
    // A reset without a close must release the interrupt too, or the vector would still lead to
    // the driver.
    UartReset();
    EXPECT_EQ(bus::GetIntVec(0x0C), &OtherHandler);
    EXPECT_EQ(bus::PortIn(PicMask), MaskBefore);
    EXPECT_FALSE(UartInfo().Open);
}

// Modem control holds DTR, RTS and OUT2 at every byte: the driver writes
// them before the first byte and again only after it changed the register
// itself (a hang-up).
TEST_F(UartDriverTest, EveryByteGoesWithDtrRtsOut2UpAndHangUpDropsThem) {
    Open();
    uart.ClearLog();
    UartSendChar('A');
    UartSendChar('B');
    uint64_t before = timer::Milliseconds();
    UartHangUp();
    uint64_t after = timer::Milliseconds();
    EXPECT_EQ(uart.mcr, 0x03);  // DTR and RTS on, OUT2 off until the next byte
    UartSendChar('C');
    UartSendChar('D');

    std::vector<std::pair<uint16_t, uint8_t>> writes;
    for (const auto& a : uart.Writes())
        writes.push_back({a.offset, a.value});
    // The first byte writes 0x0B although opening had set it already; B then goes without another
    // write. The hang-up drops the lines with 0x00 and raises them with 0x03, so C has to write
    // 0x0B again and D does not.
    std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {4, 0x0B}, {0, 'A'}, {0, 'B'}, {4, 0x00}, {4, 0x03}, {4, 0x0B}, {0, 'C'}, {0, 'D'},
    };
    EXPECT_EQ(writes, expected);
    // The hang-up takes at least a second, so the modem has time to notice that DTR is down.
    EXPECT_GE(after - before, 1000u);
    for (const auto& a : uart.Writes()) {
        if (a.offset == 0) {
            EXPECT_FALSE(a.interruptsEnabled);
        }
    }
    EXPECT_EQ(uart.sent, "ABCD");
}

TEST_F(UartDriverTest, XonAndXoffNeverReachTheRing) {
    Open();
    // 0x13 is XOFF and 0x11 is XON. Both change the hold flag and are not stored, so the ring
    // stays empty.
    Arrive("\x13");
    EXPECT_TRUE(UartInfo().Xoff);
    Arrive("\x11");
    EXPECT_FALSE(UartInfo().Xoff);
    EXPECT_FALSE(UartCharReady());
    // Any ordinary byte releases a hold as XON does.
    Arrive(
        "\x13"
        "A");
    // The bytes were written as two literals because 'A' is a hex digit and would otherwise become
    // part of the escape.
    EXPECT_FALSE(UartInfo().Xoff);
    ASSERT_EQ(UartInfo().Count, 1);
    EXPECT_EQ(UartGetChar(), 'A');
}

TEST_F(UartDriverTest, XoffHoldsTheByteUntilCarrierDrops) {
    Open();
    Arrive("\x13");
    // Carrier for the first 5000 status reads, then gone (CTS stays).
    uart.msrAt = [](uint64_t n) -> uint8_t { return n < 5000 ? 0xB0 : 0x30; };
    // Opening the port may have read the status already; from here the script and the count both
    // start at 0.
    uart.msrReads = 0;
    UartSendChar('Z');
    ASSERT_EQ(uart.sent, "Z");
    // A carrier counts as lost only after 1000 reads in a row without it.
    EXPECT_GE(uart.msrReadsAtSend[0], 6000u);
}

// XOFF holds the byte for as long as carrier and time last, but a sysop's
// key gives up the wait; later bytes are dropped at once while XOFF holds,
// and the first after XON goes out.
TEST_F(UartDriverTest, XoffWaitEndsAtASysopKeyAndLaterBytesWaitForXon) {
    // A wait that the key no longer ends would hold for as long as the carrier.
    MustNotBlock guard(10);
    crt::Reset();
    Open();
    uart.msr = 0xB0;
    uart.lsr = 0x60;
    Arrive("\x13");
    crt::PushKeys("x");
    UartSendChar('A');
    UartSendChar('B');
    EXPECT_EQ(uart.sent, "");
    EXPECT_EQ(crt::ReadKey(), 'x');
    Arrive("\x11");
    UartSendChar('C');
    EXPECT_EQ(uart.sent, "C");
}

TEST_F(UartDriverTest, XoffWaitEndsWhenTheCallersTimeIsUp) {
    crt::Reset();
    // The fixture does not start a door, so the records the time check uses are set up here and
    // released by ResetKit at the end.
    AllocKitMemory();
    DoorState().TimeWatch = 1;
    DoorState().TimeAllowed = 60;  // up at the next minute boundary
    // The same time as the fake clock's start, so none of the 60 seconds is used when the wait
    // begins.
    DoorInfo.LogonTime = "12:00:00";
    Open();
    uart.msr = 0xB0;
    uart.lsr = 0x60;
    Arrive("\x13");
    UartSendChar('A');
    EXPECT_EQ(uart.sent, "");
    EXPECT_TRUE(TimeUsedUp());
    UartClose();
    ResetKit();
}

TEST_F(UartDriverTest, CarrierIsLostOnlyAfterAThousandReadsWithoutIt) {
    Open();
    // Reads 0 to 998 show no carrier and the thousandth does: one more miss would have meant a
    // lost carrier.
    uart.msrAt = [](uint64_t n) -> uint8_t { return n < 999 ? 0x30 : 0xB0; };
    uart.msrReads = 0;
    EXPECT_TRUE(UartCarrier());
    EXPECT_EQ(uart.msrReads, 1000u);

    uart.msrAt = nullptr;
    uart.msr = 0x30;
    uart.msrReads = 0;
    EXPECT_FALSE(UartCarrier());
    EXPECT_EQ(uart.msrReads, 1000u);
}

TEST_F(UartDriverTest, RingIsOneReadOfTheRingIndicator) {
    Open();
    // 0x70 has the ring bit, 0x40, set; 0xB0 below has not. Unlike carrier, ring is not confirmed
    // by further reads.
    uart.msr = 0x70;
    uart.msrReads = 0;
    EXPECT_TRUE(UartRing());
    EXPECT_EQ(uart.msrReads, 1u);
    uart.msr = 0xB0;
    EXPECT_FALSE(UartRing());
}

struct StallCase {
    const char* what;
    uint8_t msr, lsr;
};

class UartStallTest : public UartDriverTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(UartStallTest, ByteIsDroppedAfterTheTimeLimitAndLaterBytesDoNotWaitAgain) {
    Open();
    // Either value blocks sending on its own: 0x80 has carrier but no CTS, and a line status of
    // 0x00 lacks the bit 0x20 that says the holding register is empty.
    uart.msr = GetParam().msr;
    uart.lsr = GetParam().lsr;
    uint64_t t0 = timer::Milliseconds();
    UartSendChar('A');
    uint64_t t1 = timer::Milliseconds();
    UartSendChar('B');
    uint64_t t2 = timer::Milliseconds();
    EXPECT_EQ(uart.sent, "");
    EXPECT_GE(t1 - t0, UartSendTimeoutMs);
    // The first byte has used up the full wait, so the next is given up sooner; otherwise a long
    // text to a dead line would hold the door for the limit at every byte.
    EXPECT_LT(t2 - t1, UartSendTimeoutMs);

    // The line takes bytes again: they go out and wait as before.
    uart.msr = 0xB0;
    uart.lsr = 0x60;
    UartSendChar('C');
    UartSendChar('D');
    // Two bytes, as the first shows that sending works again and the second that it stays so.
    EXPECT_EQ(uart.sent, "CD");
}

// The sysop's key ends a wait that has lasted a moment; the key stays for
// the door's key wait, which acts on it.
TEST_P(UartStallTest, SysopKeyEndsTheWaitEarly) {
    crt::Reset();
    Open();
    uart.msr = GetParam().msr;
    uart.lsr = GetParam().lsr;
    crt::PushKeys("x");
    uint64_t t0 = timer::Milliseconds();
    UartSendChar('A');
    uint64_t waited = timer::Milliseconds() - t0;
    EXPECT_EQ(uart.sent, "");
    // A key already waiting does not end the wait at once: it lasts at least UartStallMs, so a
    // short pause of the line does not cost a byte.
    EXPECT_GE(waited, UartStallMs);
    EXPECT_LT(waited, UartSendTimeoutMs);
    EXPECT_EQ(crt::ReadKey(), 'x');
}

// The names are given by hand because GoogleTest allows letters, digits and underscores there, and
// the descriptions contain blanks.
INSTANTIATE_TEST_SUITE_P(Waits, UartStallTest,
                         ::testing::Values(StallCase{"no CTS", 0x80, 0x60},
                                           StallCase{"holding register full", 0xB0, 0x00}),
                         [](const auto& info) { return info.index == 0 ? "NoCts" : "ThrFull"; });

TEST_F(UartDriverTest, FullRingLeavesBytesInTheUartUntilThereIsRoom) {
    Open();
    std::string wire;
    // Three bytes more than fit, in a running alphabet, so a lost, doubled or swapped byte would
    // show in the comparison.
    for (int i = 0; i < UartRingCapacity + 3; ++i)
        wire.push_back(static_cast<char>('a' + i % 26));
    Arrive(wire);

    UartDriverInfo info = UartInfo();
    EXPECT_EQ(info.Count, UartRingCapacity);
    EXPECT_TRUE(info.ReceiveHeld);
    EXPECT_EQ(uart.rx.size(), 3u);  // still waiting in the UART, not lost
    // The handler switches the receive interrupt off when the ring is full; taking bytes out
    // switches it on again.
    EXPECT_EQ(uart.ier, 0x00);

    std::string got;
    while (UartCharReady()) {
        got.push_back(static_cast<char>(UartGetChar()));
        // Lets the held bytes come in once there is room. Without it the loop could find the ring
        // empty and stop before they arrive.
        bus::Settle();
    }
    EXPECT_EQ(got, wire);
    EXPECT_EQ(uart.ier, 0x01);
    EXPECT_FALSE(UartInfo().ReceiveHeld);
}

TEST_F(UartDriverTest, RingWrapsAroundItsLastSlot) {
    Open();
    std::string all;
    for (int round = 0; round < 3; ++round) {
        std::string chunk(5000, static_cast<char>('A' + round));
        Arrive(chunk);
        while (UartCharReady())
            all.push_back(static_cast<char>(UartGetChar()));
    }
    EXPECT_EQ(all, std::string(5000, 'A') + std::string(5000, 'B') + std::string(5000, 'C'));
    UartDriverInfo info = UartInfo();
    // Head is where the next byte goes and has moved once for each of the 15000 bytes, modulo the
    // slots. Tail has caught up with it, which means an empty ring.
    EXPECT_EQ(info.Head, 15000 % UartRingSlots);
    EXPECT_EQ(info.Tail, info.Head);
}

TEST_F(UartDriverTest, PurgeOfAnEmptyRingChangesNothing) {
    Open();
    Arrive("abc");
    while (UartCharReady())
        UartGetChar();
    UartDriverInfo before = UartInfo();
    UartPurge();
    UartDriverInfo after = UartInfo();
    EXPECT_EQ(after.Count, 0);
    // A purge drops what is waiting and does not set the ring back to its start, so on an empty
    // ring both positions stay put.
    EXPECT_EQ(after.Head, before.Head);
    EXPECT_EQ(after.Tail, before.Tail);

    Arrive("defg");
    UartPurge();
    EXPECT_FALSE(UartCharReady());
    EXPECT_EQ(UartInfo().Tail, UartInfo().Head);
}

TEST_F(UartDriverTest, RingOutlivesCloseAndReopen) {
    Open();
    Arrive("kept");
    UartClose();
    // Neither closing nor opening empties the ring, so bytes that came in before are still there
    // to read.
    Open();
    std::string got;
    while (UartCharReady())
        got.push_back(static_cast<char>(UartGetChar()));
    EXPECT_EQ(got, "kept");
}

TEST_F(UartDriverTest, ClosedDriverTouchesNoRegisters) {
    // Runs before any open, when the driver has no port to use: status calls give false, reading
    // gives 0 and the rest do nothing.
    UartSendChar('A');
    EXPECT_FALSE(UartCarrier());
    EXPECT_FALSE(UartRing());
    UartHangUp();
    UartClose();
    EXPECT_TRUE(uart.log.empty());
    EXPECT_FALSE(UartCharReady());
    EXPECT_EQ(UartGetChar(), 0);
    EXPECT_EQ(UartInfo().Count, 0);
}

}  // namespace
