// The bus: port routing, software interrupts, vectors, and the 8259's
// delivery rules (mask, in-service until end of interrupt, interrupt flag).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "pc/bus/devices.h"

namespace {

constexpr uint16_t PicCommand = 0x20;
constexpr uint16_t PicData = 0x21;
constexpr uint8_t Eoi = 0x20;
constexpr uint8_t ReadIrr = 0x0A;
constexpr uint8_t ReadIsr = 0x0B;

std::atomic<int> calls[8];
std::atomic<bool> endOfInterrupt{true};
std::mutex orderLock;
std::vector<int> order;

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
        bus::SetIntVec(0x08 + 3, Handler<3>);
        bus::SetIntVec(0x08 + 4, Handler<4>);
        bus::SetIntVec(0x08 + 5, Handler<5>);
    }
    void TearDown() override { bus::Reset(); }

    static void Unmask(int line) { bus::PortOut(PicData, bus::PortIn(PicData) & ~(1 << line)); }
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
    EXPECT_EQ(bus::PortIn(0x303), 0x13);
    EXPECT_EQ(bus::PortIn(0x304), 0xFF);
    bus::UnmapPorts(0x300, 4);
    EXPECT_EQ(bus::PortIn(0x300), 0xFF);
    bus::PortOut(0x300, 0x55);
    EXPECT_EQ(dev.last, 0x10);
}

// A latched port answers its byte without the device's read function while
// nothing waits to be delivered; mapping again, another device's latch and
// a request raised meanwhile all go through the function.
TEST_F(BusTest, LatchedPortAnswersWithoutItsDeviceUntilReleased) {
    static int reads;
    reads = 0;
    FakeDevice dev, other;
    bus::PortDevice d{&dev, [](void*, uint16_t) -> uint8_t { return ++reads, 0x11; }, nullptr};
    bus::MapPorts(0x300, 2, d);
    uint8_t latched = 0x60;
    bus::LatchPort(0x300, &other, &latched);
    EXPECT_EQ(bus::PortIn(0x300), 0x11) << "another device's latch";
    bus::LatchPort(0x300, &dev, &latched);
    unsigned long counted = bus::LatchedReads();
    EXPECT_EQ(bus::PortIn(0x300), 0x60);
    latched = 0x61;
    EXPECT_EQ(bus::PortIn(0x300), 0x61);
    EXPECT_EQ(bus::LatchedReads(), counted + 2);
    EXPECT_EQ(bus::PortIn(0x301), 0x11) << "a port beside it";
    EXPECT_EQ(reads, 2);

    // A request waiting for the end of an access: the read is a real access.
    bus::SetIntVec(0x0B, Handler<3>);
    Unmask(3);
    bus::DisableInterrupts();
    Pulse(3);
    bus::EnableInterrupts();
    EXPECT_EQ(calls[3].load(), 1);
    bus::DisableInterrupts();
    Pulse(3);
    EXPECT_EQ(bus::PortIn(0x300), 0x11);
    bus::EnableInterrupts();
    EXPECT_EQ(calls[3].load(), 2);

    bus::LatchPort(0x300, &dev, nullptr);
    EXPECT_EQ(bus::PortIn(0x300), 0x11);
    bus::LatchPort(0x300, &dev, &latched);
    bus::MapPorts(0x300, 1, d);
    EXPECT_EQ(bus::PortIn(0x300), 0x11) << "mapped again";
    EXPECT_EQ(reads, 5);
}

// A latch with a budget answers as many reads as it is given, then the
// function; the device counts those reads, LatchedReads does not.
TEST_F(BusTest, LatchWithABudgetAnswersThatManyReads) {
    static int reads;
    reads = 0;
    FakeDevice dev;
    bus::MapPorts(
        0x300, 1,
        bus::PortDevice{&dev, [](void*, uint16_t) -> uint8_t { return ++reads, 0x11; }, nullptr});
    uint8_t latched = 0x60;
    unsigned left = 2;
    bus::LatchPort(0x300, &dev, &latched, &left);
    unsigned long counted = bus::LatchedReads();
    EXPECT_EQ(bus::PortIn(0x300), 0x60);
    EXPECT_EQ(bus::PortIn(0x300), 0x60);
    EXPECT_EQ(bus::PortIn(0x300), 0x11);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(bus::LatchedReads(), counted);
    left = 1;
    EXPECT_EQ(bus::PortIn(0x300), 0x60);
    EXPECT_EQ(bus::PortIn(0x300), 0x11);
}

// A store latch puts each write into its buffer while there is room, moving
// the count and the epoch; a full buffer, a request waiting to be delivered
// and a released latch take the write function.
TEST_F(BusTest, StoreLatchStoresWritesWhileItsBufferHasRoom) {
    FakeDevice dev;
    bus::MapPorts(0x300, 1, bus::PortDevice{&dev, nullptr, [](void* s, uint16_t, uint8_t v) {
                                                static_cast<FakeDevice*>(s)->last = v;
                                            }});
    uint8_t block[2] = {};
    uint8_t* buffer = block;
    size_t count = 0, room = 2;
    uint32_t epoch = 7;
    bus::StoreLatch store{&buffer, &count, &room, &epoch};
    bus::LatchStore(0x300, &dev, &store);
    bus::PortOut(0x300, 'a');
    bus::PortOut(0x300, 'b');
    bus::PortOut(0x300, 'c');
    EXPECT_EQ(block[0], 'a');
    EXPECT_EQ(block[1], 'b');
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(epoch, 9u);
    EXPECT_EQ(dev.last, 'c') << "the buffer was full";

    count = 0;
    bus::SetIntVec(0x0B, Handler<3>);
    Unmask(3);
    bus::DisableInterrupts();
    Pulse(3);
    bus::PortOut(0x300, 'd');
    EXPECT_EQ(count, 0u) << "a request waits for the end of an access";
    EXPECT_EQ(dev.last, 'd');
    bus::EnableInterrupts();

    bus::LatchStore(0x300, &dev, nullptr);
    bus::PortOut(0x300, 'e');
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dev.last, 'e');
    bus::LatchStore(0x300, &dev, &store);
    bus::MapPorts(0x300, 1, bus::PortDevice{&dev, nullptr, nullptr});
    bus::PortOut(0x300, 'f');
    EXPECT_EQ(count, 0u) << "mapped again";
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
    Unmask(4);
    bus::Settle();
    EXPECT_EQ(calls[4].load(), 0);
}

TEST_F(BusTest, LowerLineGoesFirstAndEndOfInterruptEndsTheHighestInService) {
    endOfInterrupt.store(false);
    Unmask(3);
    Unmask(4);
    bus::DisableInterrupts();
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
    nestedSeen.store(calls[3].load() * 10 + calls[4].load());
    bus::DisableInterrupts();
    calls[4].fetch_add(1);
    bus::PortOut(PicCommand, Eoi);
}

TEST_F(BusTest, HandlerThatEnablesInterruptsTakesHigherLinesNested) {
    bus::SetIntVec(0x0C, NestingHandler);
    Unmask(3);
    Unmask(4);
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
    EXPECT_EQ(calls[3].load(), 1);
    EXPECT_FALSE(ranInside.load());
    bus::DisableInterrupts();
    bus::LowerIrq(3);
    bus::PortOut(0x300, 1);
    EXPECT_EQ(calls[3].load(), 1) << "held while interrupts are disabled";
    bus::EnableInterrupts();
    EXPECT_EQ(calls[3].load(), 2);
}

}  // namespace
