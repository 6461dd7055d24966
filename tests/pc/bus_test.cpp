// The bus: port routing, software interrupts, vectors, and the 8259's
// delivery rules (mask, in-service until end of interrupt, interrupt flag).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "pc/bus/devices.h"

namespace {

// Drives the bus through its public calls and checks port routing, vectors and interrupt delivery
// by what happens afterwards. The fixture resets the bus and installs counting handlers for IRQ 3
// to 5; tests then unmask a line, pulse it and compare the counters, the call order or the 8259's
// registers. Handlers and tests share global counters, so SetUp must clear them before each case.
constexpr uint16_t PicCommand = 0x20;
constexpr uint16_t PicData = 0x21;
constexpr uint8_t Eoi = 0x20;
constexpr uint8_t ReadIrr = 0x0A;
constexpr uint8_t ReadIsr = 0x0B;

std::atomic<int> calls[8];
// Cleared by tests that need a line to stay in service until they send EOI themselves.
std::atomic<bool> endOfInterrupt{true};
std::mutex orderLock;
std::vector<int> order;

// Records the entry before sending EOI, so the order shows when service began. The lock's scope
// closes before the port write, because a handler entered from there would need the same
// non-recursive mutex.
template <int Line>
void Handler() {
    {
        std::lock_guard<std::mutex> g(orderLock);
        order.push_back(Line);
    }
    calls[Line].fetch_add(1);
    if (endOfInterrupt.load()) bus::PortOut(PicCommand, Eoi);
}

class BusTest : public testing::Test {
  protected:
    void SetUp() override {
        bus::Reset();
        for (auto& c : calls)
            c.store(0);
        endOfInterrupt.store(true);
        order.clear();
        // IRQ n uses vector 08h + n here, so IRQ 4 is vector 0Ch.
        bus::SetIntVec(0x08 + 3, Handler<3>);
        bus::SetIntVec(0x08 + 4, Handler<4>);
        bus::SetIntVec(0x08 + 5, Handler<5>);
    }
    void TearDown() override { bus::Reset(); }

    static void Unmask(int line) { bus::PortOut(PicData, bus::PortIn(PicData) & ~(1 << line)); }
    // Lowers first because requests are edge-triggered and an earlier pulse leaves the line up;
    // without that there would be no new edge.
    static void Pulse(int line) {
        bus::LowerIrq(line);
        bus::RaiseIrq(line);
        bus::Settle();
    }
};

struct FakeDevice {
    uint8_t last = 0;
    uint16_t lastPort = 0;
};

TEST_F(BusTest, PortsRouteToTheirDeviceAndUnmappedPortsReadFF) {
    FakeDevice dev;
    bus::PortDevice d{
        &dev,
        [](void* s, uint16_t port) {
            return static_cast<uint8_t>(port - 0x300 + static_cast<FakeDevice*>(s)->last);
        },
        [](void* s, uint16_t port, uint8_t v) {
            static_cast<FakeDevice*>(s)->last = v;
            static_cast<FakeDevice*>(s)->lastPort = port;
        }};
    EXPECT_EQ(bus::PortIn(0x301), 0xFF);
    bus::MapPorts(0x300, 4, d);
    bus::PortOut(0x302, 0x10);
    EXPECT_EQ(dev.last, 0x10);
    EXPECT_EQ(dev.lastPort, 0x302);
    // The read gives 303h - 300h + 10h = 13h, which shows that both the port number and the
    // device's state reach the function.
    EXPECT_EQ(bus::PortIn(0x303), 0x13);
    EXPECT_EQ(bus::PortIn(0x304), 0xFF);
    bus::UnmapPorts(0x300, 4);
    EXPECT_EQ(bus::PortIn(0x300), 0xFF);
    bus::PortOut(0x300, 0x55);
    EXPECT_EQ(dev.last, 0x10);
}

TEST_F(BusTest, SoftwareInterruptRunsItsHandlerAndAnUnansweredOneLeavesRegisters) {
    bus::Registers r;
    r.ax = 0x0400;
    bus::Intr(0x14, r);
    EXPECT_EQ(r.ax, 0x0400);
    bus::SetSoftInt(0x14, [](bus::Registers& regs) { regs.ax = 0x1954; });
    bus::Intr(0x14, r);
    EXPECT_EQ(r.ax, 0x1954);
    EXPECT_NE(bus::GetSoftInt(0x14), nullptr);
}

TEST_F(BusTest, VectorsHoldWhatWasSet) {
    EXPECT_EQ(bus::GetIntVec(0x0C), Handler<4>);
    bus::SetIntVec(0x0C, Handler<3>);
    EXPECT_EQ(bus::GetIntVec(0x0C), Handler<3>);
    EXPECT_EQ(bus::GetIntVec(0x0D), Handler<5>);
    EXPECT_EQ(bus::GetIntVec(0x0E), nullptr);
}

TEST_F(BusTest, SerialLinesAreMaskedAtPowerOn) {
    EXPECT_EQ(bus::PortIn(PicData), 0xB8);
}

TEST_F(BusTest, MaskedRequestWaitsAndRunsOnceWhenUnmasked) {
    bus::RaiseIrq(4);
    bus::Settle();
    EXPECT_EQ(calls[4].load(), 0);
    bus::PortOut(PicCommand, ReadIrr);
    EXPECT_EQ(bus::PortIn(PicCommand), 1 << 4);
    Unmask(4);
    bus::Settle();
    EXPECT_EQ(calls[4].load(), 1);
    // Edge-triggered: a line that stays up asks once.
    Unmask(4);
    bus::Settle();
    EXPECT_EQ(calls[4].load(), 1);
    // Still reads the request register, since the earlier ReadIrr selection holds until another is
    // written.
    EXPECT_EQ(bus::PortIn(PicCommand), 0);
}

TEST_F(BusTest, InServiceLineWaitsForEndOfInterrupt) {
    endOfInterrupt.store(false);
    Unmask(4);
    Pulse(4);
    EXPECT_EQ(calls[4].load(), 1);
    bus::PortOut(PicCommand, ReadIsr);
    EXPECT_EQ(bus::PortIn(PicCommand), 1 << 4);
    Pulse(4);
    EXPECT_EQ(calls[4].load(), 1);
    bus::PortOut(PicCommand, Eoi);
    bus::Settle();
    EXPECT_EQ(calls[4].load(), 2);
    bus::PortOut(PicCommand, Eoi);
    EXPECT_EQ(bus::PortIn(PicCommand), 0);
}

TEST_F(BusTest, DisabledInterruptsHoldDeliveryUntilEnabled) {
    Unmask(3);
    bus::DisableInterrupts();
    EXPECT_FALSE(bus::InterruptsEnabled());
    Pulse(3);
    EXPECT_EQ(calls[3].load(), 0);
    bus::EnableInterrupts();
    bus::Settle();
    EXPECT_EQ(calls[3].load(), 1);
}

TEST_F(BusTest, RequestWithdrawnBeforeItIsTakenIsNotDelivered) {
    bus::RaiseIrq(4);
    bus::LowerIrq(4);
    // Unmasked after the line has dropped, so the request could not have been taken while it was
    // up.
    Unmask(4);
    bus::Settle();
    EXPECT_EQ(calls[4].load(), 0);
}

TEST_F(BusTest, LowerLineGoesFirstAndEndOfInterruptEndsTheHighestInService) {
    endOfInterrupt.store(false);
    Unmask(3);
    Unmask(4);
    bus::DisableInterrupts();
    // The later request, IRQ 3, must still run first, so the order proves priority and not
    // arrival.
    Pulse(4);
    Pulse(3);
    bus::EnableInterrupts();
    bus::Settle();
    ASSERT_EQ(order, std::vector<int>{3});
    bus::PortOut(PicCommand, Eoi);  // ends IRQ 3
    bus::Settle();
    EXPECT_EQ(order, (std::vector<int>{3, 4}));
}

TEST_F(BusTest, EmptyVectorIsEndedAtOnce) {
    bus::SetIntVec(0x0C, nullptr);
    Unmask(4);
    Pulse(4);
    bus::SetIntVec(0x0C, Handler<4>);
    Pulse(4);
    EXPECT_EQ(calls[4].load(), 1);
}

TEST_F(BusTest, InitialisationMovesTheVectorBase) {
    bus::PortOut(PicCommand, 0x11);  // ICW1: edge, cascade, ICW4 follows
    bus::PortOut(PicData, 0x50);     // ICW2: vectors from 50h
    bus::PortOut(PicData, 0x04);     // ICW3
    bus::PortOut(PicData, 0x01);     // ICW4: 8086 mode
    EXPECT_EQ(bus::PortIn(PicData), 0);
    bus::SetIntVec(0x54, Handler<5>);
    Pulse(4);
    EXPECT_EQ(calls[5].load(), 1);
    EXPECT_EQ(calls[4].load(), 0);
}

// A handler of IRQ 4 that enables interrupts lets IRQ 3 in, but not itself.
std::atomic<int> nestedSeen{0};
void NestingHandler() {
    if (calls[4].load() > 0) return Handler<4>();
    EXPECT_TRUE(bus::InInterrupt());
    EXPECT_FALSE(bus::InterruptsEnabled());
    bus::RaiseIrq(3);
    bus::LowerIrq(4);
    bus::RaiseIrq(4);
    bus::EnableInterrupts();
    // Tens count IRQ 3 and units IRQ 4: 10 means IRQ 3 ran nested and IRQ 4 did not.
    nestedSeen.store(calls[3].load() * 10 + calls[4].load());
    bus::DisableInterrupts();
    calls[4].fetch_add(1);
    bus::PortOut(PicCommand, Eoi);
}

TEST_F(BusTest, HandlerThatEnablesInterruptsTakesHigherLinesNested) {
    bus::SetIntVec(0x0C, NestingHandler);
    Unmask(3);
    Unmask(4);
    // Makes the handler's RaiseIrq(3) a fresh edge.
    bus::LowerIrq(3);
    Pulse(4);
    EXPECT_EQ(nestedSeen.load(), 10);
    EXPECT_TRUE(bus::InterruptsEnabled());  // the main line's flag was never touched
    bus::Settle();
    EXPECT_EQ(calls[3].load(), 1);
    EXPECT_EQ(calls[4].load(), 2);  // the second edge ran after the first ended
}

// One processor: a request that a device raises inside its register
// function runs when the access is over, never in the middle of it.
struct RaisingDevice {
    bool inside = false;
};
// Global because an interrupt handler takes no argument through which it could reach the device.
RaisingDevice raising;
std::atomic<bool> ranInside{false};
void RecordingHandler() {
    ranInside.store(raising.inside);
    Handler<3>();
}

TEST_F(BusTest, RequestRaisedInsideAPortAccessRunsWhenTheAccessEnds) {
    bus::SetIntVec(0x0B, RecordingHandler);
    Unmask(3);
    bus::PortDevice d{&raising, nullptr, [](void* s, uint16_t, uint8_t) {
                          auto* dev = static_cast<RaisingDevice*>(s);
                          dev->inside = true;
                          bus::RaiseIrq(3);
                          dev->inside = false;
                      }};
    bus::MapPorts(0x300, 1, d);
    bus::LowerIrq(3);
    bus::PortOut(0x300, 1);
    // No Settle comes first: the handler must have finished by the time PortOut returns.
    EXPECT_EQ(calls[3].load(), 1);
    EXPECT_FALSE(ranInside.load());
    bus::DisableInterrupts();
    bus::LowerIrq(3);
    bus::PortOut(0x300, 1);
    EXPECT_EQ(calls[3].load(), 1) << "held while interrupts are disabled";
    bus::EnableInterrupts();
    // EnableInterrupts itself delivers the held request, again without Settle.
    EXPECT_EQ(calls[3].load(), 2);
}

}  // namespace
