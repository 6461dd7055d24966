// The 8250 at register level, with an in-memory host line as its wire.
#include "pc/uart/uart8250.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "pc/bus/devices.h"
#include "pc/uart/uart.h"
#include "tests/doubles/line_fake.h"

namespace {

constexpr uint16_t Base = 0x2E8;
constexpr int Irq = 5;
// IRQ 0 to 7 of the first 8259 arrive at INT 08h to 0Fh, so IRQ 5 is vector 0Dh.
constexpr uint8_t Vector = 0x08 + Irq;

// Register offsets and bits as the datasheet numbers them.
constexpr uint16_t Data = 0, Ier = 1, Iir = 2, Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6, Scratch = 7;
constexpr uint8_t Dlab = 0x80;
constexpr uint8_t Dtr = 0x01, Rts = 0x02, Out1 = 0x04, Out2 = 0x08, Loop = 0x10;
constexpr uint8_t DataReady = 0x01, ThrEmpty = 0x20, TxEmpty = 0x40;
constexpr uint8_t DeltaCts = 0x01, TrailingRi = 0x04, DeltaDcd = 0x08;
constexpr uint8_t Cts = 0x10, Dsr = 0x20, Ri = 0x40, Dcd = 0x80;

// The chip that In and Out reach: the one at Base unless a test moves it.
uint16_t portBase = Base;

// Adds portBase rather than Base, so one sequence of steps can drive either the attached chip or a
// second one mapped elsewhere.
uint8_t In(uint16_t reg) {
    return bus::PortIn(portBase + reg);
}
void Out(uint16_t reg, uint8_t v) {
    bus::PortOut(portBase + reg, v);
}

// Held for each append by the handler and each copy made by Received.
std::mutex receivedLock;
std::string received;
// A driver's receive handler: one byte from RBR, then the end of interrupt.
void ReceiveHandler() {
    // Reading RBR takes the byte out of the chip and ends the receive cause, which makes room for
    // the line's next byte. The port is Base, not portBase: the handler serves the attached chip
    // only.
    uint8_t b = bus::PortIn(Base + Data);
    {
        std::lock_guard<std::mutex> g(receivedLock);
        received += static_cast<char>(b);
    }
    // Without the end of interrupt the 8259 keeps this level in service and holds back further
    // requests from it.
    bus::PortOut(0x20, 0x20);
}

std::string Received() {
    std::lock_guard<std::mutex> g(receivedLock);
    return received;
}

// Gives each test a chip at Base, IRQ 5, on a fresh fake line. Tests that run a table call SetUp
// again for a row or pass that must start from a new chip.
class Uart8250Test : public testing::Test {
  protected:
    void SetUp() override {
        bus::Reset();
        // A test may have moved portBase to its own chip; it must point at the attached one again.
        portBase = Base;
        received.clear();
        line = std::make_shared<host::FakeLine>();
        uart::Attach(Base, Irq, line);
    }
    void TearDown() override {
        bus::Reset();
        host::CloseComLines();
    }
    // Opens the path from the far end inwards: handler, 8259 mask, IER, then MCR. The handler is
    // in place before a byte can interrupt. For IRQ 5 the mask loses bit 0x20 and the other levels
    // keep theirs.
    void ArmInterrupts(uint8_t ier, uint8_t mcr) {
        bus::SetIntVec(Vector, ReceiveHandler);
        bus::PortOut(0x21, bus::PortIn(0x21) & ~(1 << Irq));
        Out(Ier, ier);
        Out(Mcr, mcr);
    }
    std::shared_ptr<host::FakeLine> line;
};

TEST_F(Uart8250Test, PowerOnRegisters) {
    EXPECT_EQ(In(Ier), 0x00);
    EXPECT_EQ(In(Iir), 0x01);
    EXPECT_EQ(In(Lcr), 0x00);
    EXPECT_EQ(In(Mcr), 0x00);
    EXPECT_EQ(In(Lsr), ThrEmpty | TxEmpty);
    EXPECT_EQ(In(Msr), Cts | Dsr | Dcd);  // the fake line's modem lines, no deltas
    // Base + 8 is the first port past the chip's eight registers; an unanswered port reads as all
    // ones.
    EXPECT_EQ(bus::PortIn(Base + 8), 0xFF);
}

// With DLAB set, offsets 0 and 1 reach the divisor latch instead of RBR/THR and IER. Both banks
// keep their own bytes: IER still holds 0x05 after 0x01 went to the latch at the same offset.
TEST_F(Uart8250Test, DivisorLatchBanksOffsetsZeroAndOne) {
    Out(Ier, 0x05);
    Out(Lcr, Dlab | 0x03);
    Out(Data, 0x30);
    Out(Ier, 0x01);
    EXPECT_EQ(In(Data), 0x30);
    EXPECT_EQ(In(Ier), 0x01);
    EXPECT_EQ(line->TakeOutput(), "");  // the latch is no transmitter
    Out(Lcr, 0x03);
    EXPECT_EQ(In(Ier), 0x05);
    Out(Data, 'x');
    EXPECT_EQ(line->TakeOutput(), "x");
    Out(Lcr, Dlab);
    EXPECT_EQ(In(Data), 0x30);
    EXPECT_EQ(In(Ier), 0x01);
}

// The divisor divides 115200, so 48 gives 2400 bits per second. In LCR, bits 0-1 give the data
// bits less five, bit 2 a second stop bit, bit 3 parity, bit 4 even, and bit 5 fixed parity.
struct FormatCase {
    uint16_t divisor;
    uint8_t lcr;
    host::LineFormat format;
};

// Example: 0x1A is binary 11010, so 7 data bits, one stop bit, parity on and even. 0x2B has bit 5
// with bit 4 clear, which is mark; 0x3B sets bit 4 too, which is space.
const FormatCase formatCases[] = {
    {48, 0x1A, {2400, 7, 'E', 1}}, {1, 0x03, {115200, 8, 'N', 1}}, {2, 0x07, {57600, 8, 'N', 2}},
    {12, 0x0B, {9600, 8, 'O', 1}}, {384, 0x00, {300, 5, 'N', 1}},  {6, 0x01, {19200, 6, 'N', 1}},
    {3, 0x2B, {38400, 8, 'M', 1}}, {3, 0x3B, {38400, 8, 'S', 1}},
};

TEST_F(Uart8250Test, DivisorAndLineControlBecomeTheHostLinesFormat) {
    for (const FormatCase& c : formatCases) {
        // The latch is reachable only while DLAB is set, so both divisor bytes go in before the
        // final LCR write, which also clears DLAB. Divisor 384 is 0x180: 0x80 to offset 0 and 0x01
        // to offset 1.
        Out(Lcr, Dlab);
        Out(Data, c.divisor & 0xFF);
        Out(Ier, c.divisor >> 8);
        Out(Lcr, c.lcr);
        host::LineFormat f = line->Format();
        EXPECT_EQ(f.bitsPerSecond, c.format.bitsPerSecond) << int(c.lcr);
        EXPECT_EQ(f.dataBits, c.format.dataBits) << int(c.lcr);
        EXPECT_EQ(f.parity, c.format.parity) << int(c.lcr);
        EXPECT_EQ(f.stopBits, c.format.stopBits) << int(c.lcr);
    }
}

// An LSR read fetches a byte from the line when RBR is empty. Of three bytes one moves and two
// stay, and asking again moves no more until RBR has been read.
TEST_F(Uart8250Test, ReceivedByteWaitsInRbrAndTheLineKeepsTheRest) {
    EXPECT_FALSE(In(Lsr) & DataReady);
    line->PushInput("XYZ");
    EXPECT_TRUE(In(Lsr) & DataReady);
    EXPECT_EQ(line->InputLeft(), 2u);
    EXPECT_EQ(In(Lsr) & DataReady, DataReady);
    EXPECT_EQ(line->InputLeft(), 2u);
    std::string got;
    while (In(Lsr) & DataReady)
        got += static_cast<char>(In(Data));
    EXPECT_EQ(got, "XYZ");
    EXPECT_EQ(line->InputLeft(), 0u);
}

TEST_F(Uart8250Test, BusyLineHoldsThrUntilItTakesTheByte) {
    Out(Data, 'a');
    // The untaken 'a' already fills this room of one byte, so 'b' has to wait in THR and both
    // transmitter bits stay clear.
    line->SetOutputRoom(1);
    Out(Data, 'b');
    EXPECT_EQ(In(Lsr) & (ThrEmpty | TxEmpty), 0);
    EXPECT_EQ(line->TakeOutput(), "a");
    EXPECT_EQ(In(Lsr) & ThrEmpty, ThrEmpty);
    EXPECT_EQ(line->TakeOutput(), "b");
}

TEST_F(Uart8250Test, ModemControlDrivesDtrAndRts) {
    Out(Mcr, Dtr | Out2);
    EXPECT_TRUE(line->Dtr());
    EXPECT_FALSE(line->Rts());
    Out(Mcr, Rts);
    EXPECT_FALSE(line->Dtr());
    EXPECT_TRUE(line->Rts());
    EXPECT_EQ(In(Mcr), Rts);
    // The line is told of a DTR change once per change: up with the first write, down with the
    // second.
    EXPECT_EQ(line->DtrChanges(), (std::vector<bool>{true, false}));
}

TEST_F(Uart8250Test, ModemStatusFollowsTheLineWithDeltaBits) {
    // Clears deltas left from the start, so that the next read shows only the changes made here.
    In(Msr);
    line->SetCarrier(false);
    line->SetCts(false);
    EXPECT_EQ(In(Msr), Dsr | DeltaDcd | DeltaCts);
    EXPECT_EQ(In(Msr), Dsr);
    line->SetRing(true);
    // A rising RI sets no delta bit; only its trailing edge does, as the fall below shows.
    EXPECT_EQ(In(Msr), Dsr | Ri);
    line->SetRing(false);
    EXPECT_EQ(In(Msr), Dsr | TrailingRi);
    line->SetCarrier(true);
    EXPECT_EQ(In(Msr), Dsr | Dcd | DeltaDcd);
}

// One row per gate: the enable bit in IER, OUT2, which connects the chip to the IRQ line, and
// loopback, which cuts that connection even with OUT2 set.
struct IrqCase {
    uint8_t ier, mcr;
    bool interrupts;
};

const IrqCase irqCases[] = {
    {0x00, Out2, false},
    {0x01, 0x00, false},
    {0x01, Dtr | Rts, false},
    {0x01, Out2, true},
    {0x01, Dtr | Rts | Out2, true},
    {0x01, Out2 | Loop, false},
};

TEST_F(Uart8250Test, ReceiveInterruptNeedsIerAndOut2) {
    for (const IrqCase& c : irqCases) {
        SetUp();
        ArmInterrupts(c.ier, c.mcr);
        line->PushInput("q");
        uart::Settle();
        EXPECT_EQ(Received(), c.interrupts ? "q" : "") << int(c.ier) << " " << int(c.mcr);
    }
}

// Each RBR read in the handler lets the next byte in, so one Settle drains the whole text with an
// interrupt per byte. The later "!" shows that the request rises again after the line ran empty.
TEST_F(Uart8250Test, EveryByteInterruptsOnceInOrder) {
    ArmInterrupts(0x01, Dtr | Rts | Out2);
    line->PushInput("hello, world");
    uart::Settle();
    EXPECT_EQ(Received(), "hello, world");
    line->PushInput("!");
    uart::Settle();
    EXPECT_EQ(Received(), "hello, world!");
}

// The mask stops the 8259, not the chip: 'a' sits in RBR with its cause showing in IIR, while 'b'
// stays on the line. Unmasking delivers the waiting request, and then 'b' follows.
TEST_F(Uart8250Test, MaskedLineHoldsTheByteInTheChip) {
    ArmInterrupts(0x01, Out2);
    bus::PortOut(0x21, bus::PortIn(0x21) | (1 << Irq));
    line->PushInput("ab");
    uart::Settle();
    EXPECT_EQ(Received(), "");
    EXPECT_EQ(In(Iir), 0x04);
    EXPECT_EQ(line->InputLeft(), 1u);
    bus::PortOut(0x21, bus::PortIn(0x21) & ~(1 << Irq));
    uart::Settle();
    EXPECT_EQ(Received(), "ab");
}

TEST_F(Uart8250Test, InterruptIdentificationByPriority) {
    // Enables all four causes. IIR names the highest one pending: 0x04 received data, 0x02 THR
    // empty, 0x00 modem status, and 0x01 for none.
    Out(Ier, 0x0F);
    EXPECT_EQ(In(Iir), 0x02);  // THR empty asks as soon as it is enabled
    EXPECT_EQ(In(Iir), 0x01);  // and reading IIR ended it
    line->PushInput("z");
    uart::Settle();
    EXPECT_EQ(In(Iir), 0x04);
    // Reading IIR ends only the THR-empty cause; received data needs the RBR read, and modem
    // status the MSR read below.
    In(Data);
    line->SetCarrier(false);
    EXPECT_EQ(In(Iir), 0x00);  // modem status
    In(Msr);
    EXPECT_EQ(In(Iir), 0x01);
    Out(Data, 'x');
    EXPECT_EQ(In(Iir), 0x02);  // the line took it (and dropped it: no carrier)
    EXPECT_EQ(In(Iir), 0x01);
}

TEST_F(Uart8250Test, LoopbackKeepsEverythingInsideTheChip) {
    Out(Mcr, Loop | Dtr | Out1);
    EXPECT_FALSE(line->Dtr());
    // Loopback feeds the MCR outputs back as modem inputs: DTR to DSR, RTS to CTS, OUT1 to RI,
    // OUT2 to DCD. DTR with OUT1 therefore reads as DSR with RI, while the line itself sees no
    // DTR.
    EXPECT_EQ(In(Msr) & (Cts | Dsr | Ri | Dcd), Dsr | Ri);
    Out(Data, 0x5A);
    EXPECT_EQ(In(Lsr) & DataReady, DataReady);
    EXPECT_EQ(In(Data), 0x5A);
    EXPECT_EQ(line->TakeOutput(), "");
    Out(Mcr, Dtr);
    EXPECT_TRUE(line->Dtr());
}

// LSR and MSR after each change: the next read must show it. The receive interrupt is enabled but
// masked, so bytes wait in RBR and LSR does not pull from the line.
struct StatusStep {
    const char* what;
    void (*act)(host::FakeLine& line);
    uint8_t lsr, msr;  // what the next reads give (MSR twice: deltas, then none)
};

// The rows run in order on one chip, each from the state the row before left. The msr column holds
// the steady modem lines; the test works out the deltas from the previous row.
const StatusStep statusSteps[] = {
    {"idle", [](host::FakeLine&) {}, ThrEmpty | TxEmpty, Cts | Dsr | Dcd},
    {"a byte arrives",
     [](host::FakeLine& l) {
         l.PushInput("a");
         uart::Settle();
     },
     DataReady | ThrEmpty | TxEmpty, Cts | Dsr | Dcd},
    {"it is read", [](host::FakeLine&) { In(Data); }, ThrEmpty | TxEmpty, Cts | Dsr | Dcd},
    {"the line stops taking",
     [](host::FakeLine& l) {
         // With no room on the line 'x' stays in THR, so both transmitter bits read 0 until the
         // next row gives room again.
         l.SetOutputRoom(0);
         Out(Data, 'x');
     },
     0, Cts | Dsr | Dcd},
    {"it takes again",
     [](host::FakeLine& l) {
         l.SetOutputRoom(SIZE_MAX);
         In(Lsr);
     },
     ThrEmpty | TxEmpty, Cts | Dsr | Dcd},
    {"CTS drops", [](host::FakeLine& l) { l.SetCts(false); }, ThrEmpty | TxEmpty, Dsr | Dcd},
    {"carrier drops", [](host::FakeLine& l) { l.SetCarrier(false); }, ThrEmpty | TxEmpty, Dsr},
    {"both come back",
     [](host::FakeLine& l) {
         l.SetCts(true);
         l.SetCarrier(true);
     },
     ThrEmpty | TxEmpty, Cts | Dsr | Dcd},
    {"loopback with two bytes (overrun)",
     [](host::FakeLine&) {
         // RTS and OUT2 come back as CTS and DCD, so DSR falls. The second byte overwrites the
         // unread first one in RBR, which sets the overrun bit 0x02.
         Out(Mcr, Loop | Rts | Out2);
         Out(Data, 1);
         Out(Data, 2);
     },
     DataReady | ThrEmpty | TxEmpty | 0x02, Cts | Dcd},
    {"out of loopback",
     [](host::FakeLine&) {
         In(Data);
         Out(Mcr, Dtr | Rts | Out2);
     },
     ThrEmpty | TxEmpty, Cts | Dsr | Dcd},
};

// LSR, MSR and THR have port functions of their own; a second chip whose
// every port goes through the register functions must answer the same.
constexpr uint16_t GeneralBase = 0x3E8;

// The bus passes back the pointer given to MapPorts and the full port number; subtracting the base
// gives the register, such as 0x3ED - 0x3E8 = 5 for LSR.
uint8_t ReadThroughTheRegisters(void* chip, uint16_t port) {
    auto& u = *static_cast<uart::Uart8250*>(chip);
    return uart::UartReadRegister(u, port - u.base);
}

void WriteThroughTheRegisters(void* chip, uint16_t port, uint8_t value) {
    auto& u = *static_cast<uart::Uart8250*>(chip);
    uart::UartWriteRegister(u, port - u.base, value);
}

TEST_F(Uart8250Test, StatusAnswersFollowEveryChangeThroughEitherWay) {
    for (bool general : {false, true}) {
        SCOPED_TRACE(general ? "through the register functions" : "through the port functions");
        SetUp();
        uart::Uart8250 chip;
        if (general) {
            line = std::make_shared<host::FakeLine>();
            chip.base = GeneralBase;
            chip.irq = 3;  // masked at the 8259 throughout
            chip.line = line;
            uart::UartReset(chip, 0);
            bus::MapPorts(
                GeneralBase, uart::RegisterCount,
                bus::PortDevice{&chip, ReadThroughTheRegisters, WriteThroughTheRegisters});
            uart::UartFirstUse(chip);
            // Must come before ArmInterrupts, which writes IER and MCR through Out.
            portBase = GeneralBase;
        }
        ArmInterrupts(0x01, Dtr | Rts | Out2);
        // Masks IRQ 5 again, or the handler would empty RBR before the LSR reads could show
        // DataReady.
        bus::PortOut(0x21, bus::PortIn(0x21) | (1 << Irq));
        uint8_t msrWas = In(Msr);
        for (const StatusStep& step : statusSteps) {
            step.act(*line);
            // Twice: the first read clears the overrun.
            EXPECT_EQ(In(Lsr), step.lsr) << step.what;
            EXPECT_EQ(In(Lsr), step.lsr & ~0x02) << step.what;
            // Each delta bit lies four below its line: when CTS drops, 0xB0 ^ 0xA0 = 0x10, and
            // shifted that is 0x01. RI is left out because it marks only a fall.
            uint8_t deltas = ((msrWas ^ step.msr) & (Cts | Dsr | Dcd)) >> 4;
            EXPECT_EQ(In(Msr), step.msr | deltas) << step.what;
            EXPECT_EQ(In(Msr), step.msr) << step.what;
            msrWas = step.msr;
        }
        EXPECT_EQ(line->TakeOutput(), "x") << "the byte THR held reached the line";
        EXPECT_EQ(Received(), "");
        // The port map holds the address of the local chip, so the mapping has to go before the
        // chip's scope ends.
        bus::Reset();
        // The fixture's pointer keeps this line alive beyond the local chip, so its sink is taken
        // away first.
        if (general) line->SetSink(nullptr);
    }
}

TEST_F(Uart8250Test, ScratchRegisterHoldsItsByte) {
    Out(Scratch, 0xA5);
    EXPECT_EQ(In(Scratch), 0xA5);
}

// Reads leave the line closed; the first write opens it, and a second does not open it again.
TEST_F(Uart8250Test, FirstRegisterWriteOpensTheLine) {
    In(Lcr);
    In(Msr);
    EXPECT_EQ(line->Opens(), 0);
    Out(Lcr, 0x03);
    Out(Mcr, Out2);
    EXPECT_EQ(line->Opens(), 1);
}

TEST_F(Uart8250Test, PowerOnGivesEveryStandardPortAChip) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Clears all eight settings, so the result does not depend on the environment the tests were
    // started in.
    for (int n = 1; n <= 8; ++n)
        unsetenv(("DOS_COM" + std::to_string(n)).c_str());
    // COM2 gets one end of the socket pair by descriptor number; the test reads the other end,
    // sv[1].
    setenv("DOS_COM2", ("fd:" + std::to_string(sv[0])).c_str(), 1);
    bus::Reset();
    host::CloseComLines();
    uart::PowerOn();
    // COM2 has the socket: DTR and RTS up for the call, carrier present.
    EXPECT_EQ(bus::PortIn(0x2F8 + Mcr), Dtr | Rts);
    EXPECT_EQ(bus::PortIn(0x2F8 + Msr) & (Cts | Dsr | Dcd), Cts | Dsr | Dcd);
    bus::PortOut(0x2F8 + Data, 'k');
    // COM1 has nothing on its connector.
    EXPECT_EQ(bus::PortIn(0x3F8 + Msr), 0);
    EXPECT_EQ(bus::PortIn(0x3F8 + Lsr), ThrEmpty | TxEmpty);
    // The remaining six of the eight ports. IIR reads 0x01 where an idle chip answers, whereas an
    // empty port would give 0xFF.
    for (uint16_t b : {0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228})
        EXPECT_EQ(bus::PortIn(b + Iir), 0x01) << b;
    // Closing must not lose the byte just written: 'k' has to arrive at the far end afterwards.
    host::CloseComLines();
    char c = 0;
    EXPECT_EQ(read(sv[1], &c, 1), 1);
    EXPECT_EQ(c, 'k');
    unsetenv("DOS_COM2");
    close(sv[0]);
    close(sv[1]);
}

}  // namespace
