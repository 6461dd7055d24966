// The kit's send through the emulated 8250 and an in-memory line: the
// driver writes modem control only when it changed it itself, and the chip
// answers the per-byte status reads from flags, so these check that a change
// on the line in the middle of a text still reaches the next byte.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kit/drivers/uart_driver.h"
#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"
#include "pc/uart/uart.h"
#include "tests/doubles/line_fake.h"
#include "tests/kit/uart_machine.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint16_t Base = 0x3F8;
constexpr uint16_t Mcr = Base + 4;
constexpr uint16_t Msr = Base + 6;

class UartSendTest : public testing::Test {
  public:
    void SetUp() override {
        ResetUartMachine();
        line = std::make_shared<host::FakeLine>();
        // DTR and RTS down: the first byte's modem control write raises them.
        uart::Attach(Base, 4, line, 0x00);
        ASSERT_TRUE(UartOpen(1, 115200, 0, 0, 0, 8, 'N', 1));
    }
    void TearDown() override {
        UartReset();
        bus::Reset();
    }
    // Every byte of the text through the driver; how long it took.
    uint64_t Send(const std::string& text) {
        uint64_t t0 = timer::Milliseconds();
        for (char c : text)
            UartSendChar(static_cast<uint8_t>(c));
        return timer::Milliseconds() - t0;
    }
    void Arrive(const std::string& bytes) {
        line->PushInput(bytes);
        uart::Settle();
    }
    std::string Wire() { return wire += line->TakeOutput(); }

    std::shared_ptr<host::FakeLine> line;
    std::string wire;
};

struct MidTextCase {
    const char* name;
    void (*change)(UartSendTest&);
    void (*restore)(UartSendTest&);
    const char* wire;  // of "AB", then "CX" while changed, then "D"
    bool waited;       // "CX" waited out the send's limit
};

void PrintTo(const MidTextCase& c, std::ostream* os) {
    *os << c.name;
}

struct MidText : UartSendTest, testing::WithParamInterface<MidTextCase> {};

TEST_P(MidText, ChangeOnTheLineReachesTheNextByte) {
    const MidTextCase& c = GetParam();
    // Long enough a run that every inline answer is in use.
    Send("AB");
    for (int i = 0; i < 40; ++i)
        bus::PortIn(Msr);
    c.change(*this);
    uint64_t ms = Send("CX");
    c.restore(*this);
    Send("D");
    EXPECT_EQ(Wire(), c.wire);
    if (c.waited) {
        EXPECT_GE(ms, UartSendTimeoutMs);
    } else {
        EXPECT_LT(ms, UartStallMs);
    }
    EXPECT_EQ(bus::PortIn(Mcr), 0x0B);
}

const MidTextCase midTextCases[] = {
    // C waits for CTS until the limit and is dropped; X, on the stalled
    // line, is tried once.
    {"CtsDrops", [](UartSendTest& t) { t.line->SetCts(false); },
     [](UartSendTest& t) { t.line->SetCts(true); }, "ABD", true},
    // C stays in THR while the line takes nothing; X waits for it.
    {"LineBusy",
     [](UartSendTest& t) {
         t.Wire();
         t.line->SetOutputRoom(0);
     },
     [](UartSendTest& t) { t.line->SetOutputRoom(SIZE_MAX); }, "ABCD", true},
    // Without carrier the line drops what it gets; nothing waits.
    {"CarrierDrops", [](UartSendTest& t) { t.line->SetCarrier(false); },
     [](UartSendTest& t) { t.line->SetCarrier(true); }, "ABD", false},
    // XOFF holds C until the sysop's key gives up the wait; X is dropped at
    // once while XOFF holds, D goes after XON.
    {"XoffArrives",
     [](UartSendTest& t) {
         t.Arrive("\x13");
         crt::PushKeys("k");
     },
     [](UartSendTest& t) {
         EXPECT_EQ(crt::ReadKey(), 'k');
         t.Arrive("\x11");
     },
     "ABD", false},
};

INSTANTIATE_TEST_SUITE_P(Changes, MidText, testing::ValuesIn(midTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A hang-up between two bytes drops DTR and RTS on the line and raises them
// again; OUT2 stays off until the next byte, which sets all three.
TEST_F(UartSendTest, HangUpMidTextReachesTheLineAndTheNextByteRaisesModemControl) {
    Send("AB");
    EXPECT_EQ(bus::PortIn(Mcr), 0x0B);
    std::vector<bool> before = line->DtrChanges();
    EXPECT_EQ(before, std::vector<bool>{true});
    UartHangUp();
    EXPECT_EQ(bus::PortIn(Mcr), 0x03);
    std::vector<bool> changes = line->DtrChanges();
    ASSERT_EQ(changes.size(), before.size() + 2);
    EXPECT_FALSE(changes[before.size()]);
    EXPECT_TRUE(changes[before.size() + 1]);
    EXPECT_TRUE(line->Rts());
    Send("CD");
    EXPECT_EQ(bus::PortIn(Mcr), 0x0B);
    EXPECT_EQ(Wire(), "ABCD");
}

// Whatever modem control held when the driver was opened again (here what a
// hang-up left), the first byte after it raises DTR, RTS and OUT2.
TEST_F(UartSendTest, ReopenedDriverRaisesModemControlAtItsFirstByte) {
    Send("A");
    UartHangUp();
    UartClose();
    bus::PortOut(Mcr, 0x00);
    ASSERT_TRUE(UartOpen(1, 115200, 0, 0, 0, 8, 'N', 1));
    EXPECT_EQ(bus::PortIn(Mcr), 0x08);
    Send("B");
    EXPECT_EQ(bus::PortIn(Mcr), 0x0B);
    EXPECT_TRUE(line->Dtr());
    EXPECT_TRUE(line->Rts());
    EXPECT_EQ(Wire(), "AB");
}

}  // namespace
