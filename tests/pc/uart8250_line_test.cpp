// The 8250's THR and MSR over a line with a small staging area and a
// reading of its modem lines that stands for many asks, as a socket line
// has: every write and read does what the chip would, across the line's
// hand-offs and readings.
#include <gtest/gtest.h>

#include <string>

#include "pc/bus/devices.h"
#include "pc/host/loop.h"
#include "pc/uart/uart.h"
#include "pc/uart/uart8250.h"
#include "tests/doubles/staged_line.h"

namespace {

constexpr uint16_t Base = 0x2E8;
constexpr int Irq = 5;
constexpr uint16_t Data = 0, Ier = 1, Iir = 2, Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6;
constexpr uint8_t Dtr = 0x01, Rts = 0x02, Out2 = 0x08, Loop = 0x10;
constexpr uint8_t ThrEmpty = 0x20, DataReady = 0x01;
constexpr uint8_t Cts = 0x10, Dsr = 0x20, Dcd = 0x80;
constexpr uint8_t DeltaCts = 0x01, DeltaDcd = 0x08;

uint8_t In(uint16_t reg) {
    return bus::PortIn(Base + reg);
}
void Out(uint16_t reg, uint8_t v) {
    bus::PortOut(Base + reg, v);
}

using host::StagedLine;
constexpr size_t StageBytes = 8;
constexpr unsigned Life = 64;

class Uart8250LineTest : public testing::Test {
  protected:
    void SetUp() override {
        bus::Reset();
        line = std::make_shared<StagedLine>(StageBytes, Life);
        uart::Attach(Base, Irq, line);
        Out(Lcr, 0x03);
        Out(Mcr, Dtr | Rts);
    }
    void TearDown() override { bus::Reset(); }
    void Send(const std::string& text) {
        for (char c : text)
            Out(Data, static_cast<uint8_t>(c));
    }
    std::shared_ptr<StagedLine> line;
};

// Sends one byte and expects it to reach the line (the chip is back to
// plain writes).
std::shared_ptr<StagedLine> current;
void Send1(uint8_t b) {
    std::string was = current->All();
    Out(Data, b);
    EXPECT_EQ(current->All(), was + static_cast<char>(b));
}

// Each case sets the chip up, sends, and checks what the line and the chip
// show afterwards.
struct ThrCase {
    const char* what;
    void (*setUp)(StagedLine& line);
    const char* text;
    const char* onLine;
    void (*check)(StagedLine& line);
};

const ThrCase thrCases[] = {
    {"plain: in order across hand-offs of the staging area", [](StagedLine&) {},
     "0123456789ABCDEFGHIJ", "0123456789ABCDEFGHIJ",
     [](StagedLine& l) {
         EXPECT_EQ(l.Pending(), 4u);
         EXPECT_EQ(In(Lsr) & ThrEmpty, ThrEmpty);
     }},
    {"loopback: the byte stays in the chip", [](StagedLine&) { Out(Mcr, Loop | Dtr | Rts); }, "x",
     "",
     [](StagedLine&) {
         EXPECT_EQ(In(Lsr) & DataReady, DataReady);
         EXPECT_EQ(In(Data), 'x');
         Out(Mcr, Dtr | Rts);
         Send1('y');
     }},
    {"DLAB: offset 0 is the divisor's low byte", [](StagedLine&) { Out(Lcr, 0x83); }, "\x0C", "",
     [](StagedLine&) {
         EXPECT_EQ(In(Data), 0x0C);
         Out(Lcr, 0x03);
         Send1('y');
     }},
    {"THR-empty interrupt enabled: every write asks again",
     [](StagedLine&) {
         Out(Ier, 0x02);
         EXPECT_EQ(In(Iir), 0x02);
         EXPECT_EQ(In(Iir), 0x01);
     },
     "a", "a",
     [](StagedLine&) {
         EXPECT_EQ(In(Iir), 0x02);
         EXPECT_EQ(In(Iir), 0x01);
         Out(Ier, 0x00);
         Send1('y');
         Out(Ier, 0x02);
         EXPECT_EQ(In(Iir), 0x02) << "enabled again with THR empty";
     }},
    {"a full staging area on a line that takes nothing: THR holds the byte",
     [](StagedLine& l) { l.taking = false; }, "012345678", "01234567",
     [](StagedLine& l) {
         EXPECT_EQ(In(Lsr) & ThrEmpty, 0) << "the ninth byte waits in THR";
         l.taking = true;
         EXPECT_EQ(In(Lsr) & ThrEmpty, ThrEmpty);
         EXPECT_EQ(l.All(), "012345678");
         Send1('y');
     }},
};

TEST_F(Uart8250LineTest, ThrWritesDoWhatTheChipWouldEachTime) {
    for (const ThrCase& c : thrCases) {
        SCOPED_TRACE(c.what);
        SetUp();
        current = line;
        c.setUp(*line);
        Send(c.text);
        EXPECT_EQ(line->All(), c.onLine);
        c.check(*line);
    }
    current.reset();
}

// MSR follows the line's reading within the line's own bound: at a turn of the loop, at a hand-off
// of the staging area, and after as many asks as one reading stands.
struct ModemCase {
    const char* what;
    uint8_t modem;  // the lines afterwards
    void (*change)(StagedLine& line);
    unsigned readsAtMost;  // MSR reads until the change shows
};

const ModemCase modemCases[] = {
    {"CTS drops at a turn", Dsr | Dcd,
     [](StagedLine& l) {
         l.ReadAgain();
         uart::Settle();
     },
     1},
    {"the carrier drops at a turn", Cts | Dsr,
     [](StagedLine& l) {
         l.ReadAgain();
         uart::Settle();
     },
     1},
    {"CTS drops at a hand-off", Dsr | Dcd,
     [](StagedLine& l) {
         l.readAgainAtHandOff = true;
         for (size_t i = 0; i <= StageBytes; ++i)
             Out(Data, 'h');
     },
     1},
    {"the program drops DTR", Cts | Dsr, [](StagedLine&) { Out(Mcr, Rts); }, 1},
    {"the carrier drops, seen by asking", Cts | Dsr, [](StagedLine&) {}, Life},
};

TEST_F(Uart8250LineTest, ModemChangesReachMsrWithinTheLinesBound) {
    for (const ModemCase& c : modemCases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(In(Msr), Cts | Dsr | Dcd);
        line->modem = c.modem;
        c.change(*line);
        uint8_t deltas = ((c.modem ^ (Cts | Dsr | Dcd)) & (Cts | Dcd)) >> 4;
        unsigned reads = 1;
        uint8_t msr = In(Msr);
        while (msr == (Cts | Dsr | Dcd) && reads < 4 * Life) {
            msr = In(Msr);
            ++reads;
        }
        EXPECT_EQ(msr, c.modem | deltas);
        EXPECT_LE(reads, c.readsAtMost);
        EXPECT_EQ(In(Msr), c.modem);
        EXPECT_TRUE(deltas == DeltaCts || deltas == DeltaDcd);
    }
}

TEST_F(Uart8250LineTest, ModemStatusReadsAskTheLineNoMoreOftenThanItsReadingStands) {
    In(Msr);
    int was = line->readings;
    for (unsigned i = 0; i < 4 * Life; ++i) {
        In(Msr);
        Out(Data, 'z');
    }
    EXPECT_GE(line->readings - was, 3);
    EXPECT_LE(line->readings - was, 5);
}

// A program that only reads MSR lets the host wait; one that does anything
// else between the reads (sends, polls LSR) does not.
struct SpinCase {
    const char* what;
    void (*between)();
    bool waits;
};

const SpinCase spinCases[] = {
    {"MSR alone", [] {}, true},
    {"a THR write between", [] { Out(Data, 's'); }, false},
    {"an LSR read between", [] { In(Lsr); }, false},
};

TEST_F(Uart8250LineTest, ARunOfModemStatusReadsAloneLetsTheHostWait) {
    for (const SpinCase& c : spinCases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Send("sent before");
        unsigned long turns = host::Turns();
        // The first run may have begun before the last turn or after the
        // last write: it waits later.
        for (int i = 0; i < 8 * uart::UartStatusRepeats; ++i) {
            EXPECT_EQ(In(Msr), Cts | Dsr | Dcd);
            c.between();
        }
        unsigned long waited = host::Turns() - turns;
        if (c.waits)
            EXPECT_GE(waited, 2u);
        else
            EXPECT_EQ(waited, 0u);
    }
}

// On a line whose reading stands for many asks, a program that stops
// sending and spins on MSR waits after a run of reads.
TEST_F(Uart8250LineTest, ASpinAfterSendingWaitsAfterARunOfReads) {
    line = std::make_shared<StagedLine>(StageBytes, 65536);
    uart::Attach(Base, Irq, line);
    Out(Lcr, 0x03);
    Out(Mcr, Dtr | Rts);
    Send("sent before");
    unsigned long turns = host::Turns();
    unsigned reads = 0;
    constexpr unsigned Bound = 2 * uart::UartStatusRepeats;
    while (host::Turns() - turns < 2 && reads < 4 * Bound) {
        EXPECT_EQ(In(Msr), Cts | Dsr | Dcd);
        ++reads;
    }
    EXPECT_GE(host::Turns() - turns, 2u);
    EXPECT_LE(reads, Bound + uart::UartStatusRepeats);
}

}  // namespace
