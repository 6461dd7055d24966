// A megabyte through the UART's interrupt path while the main line reads,
// as the kit's driver does it: the handler stores each byte in a ring and
// ends the interrupt; with the ring full it leaves the byte in the chip and
// turns the receive interrupt off until the main line has made room. Built
// with ThreadSanitizer, this checks the bus, the 8259, the chip and the host
// line for races; in every build it checks that each byte arrives once, in
// order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pc/bus/bus.h"
#include "pc/host/idle.h"
#include "tests/doubles/line_fake.h"
#include "pc/uart/uart.h"

namespace {

constexpr uint16_t Base = 0x3F8;
constexpr int Irq = 4;
constexpr size_t Total = 1 << 20;

// The ring, shared by the handler and the main line like the kit's.
std::vector<uint8_t> ring;
std::atomic<size_t> head{0};  // written by the handler
std::atomic<size_t> count{0};
std::atomic<bool> held{false};
std::atomic<size_t> interrupts{0};

void DriverHandler() {
    bus::EnableInterrupts();
    interrupts.fetch_add(1, std::memory_order_relaxed);
    if (count.load(std::memory_order_acquire) < ring.size()) {
        uint8_t b = bus::PortIn(Base + 0);
        size_t h = head.load(std::memory_order_relaxed);
        ring[h] = b;
        head.store((h + 1) % ring.size(), std::memory_order_relaxed);
        count.fetch_add(1, std::memory_order_release);
    } else {
        // Interrupt off before the flag: the main line, once it sees the
        // flag, turns it on again and must not be overtaken.
        bus::PortOut(Base + 1, 0x00);
        held.store(true, std::memory_order_release);
    }
    bus::DisableInterrupts();
    bus::PortOut(0x20, 0x20);
}

uint8_t Pattern(size_t i) {
    return static_cast<uint8_t>(i * 7 + (i >> 8));
}

class UartStream : public testing::TestWithParam<size_t> {
  protected:
    void SetUp() override {
        bus::Reset();
        ring.assign(GetParam(), 0);
        head.store(0);
        count.store(0);
        held.store(false);
        interrupts.store(0);
    }
    void TearDown() override { bus::Reset(); }
};

TEST_P(UartStream, EveryByteOnceInOrder) {
    auto line = std::make_shared<host::FakeLine>();
    uart::Attach(Base, Irq, line);
    bus::SetIntVec(0x08 + Irq, DriverHandler);
    bus::PortOut(0x21, bus::PortIn(0x21) & ~(1 << Irq));
    bus::PortOut(Base + 1, 0x01);
    bus::PortOut(Base + 4, 0x0B);

    // The caller types in bursts; the line holds at most 64 KB of them.
    std::thread caller([&] {
        std::string chunk;
        for (size_t sent = 0; sent < Total;) {
            if (line->InputLeft() > 64 * 1024) {
                std::this_thread::yield();
                continue;
            }
            chunk.clear();
            for (size_t i = 0; i < 4096 && sent < Total; ++i)
                chunk += static_cast<char>(Pattern(sent++));
            line->PushInput(chunk);
        }
    });

    size_t got = 0, tail = 0, wrong = 0;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (got < Total && std::chrono::steady_clock::now() < giveUp) {
        // The handler may find the ring full just before the last bytes are
        // taken, so the hold is looked at on every pass.
        if (held.load(std::memory_order_acquire) &&
            count.load(std::memory_order_acquire) < ring.size()) {
            held.store(false, std::memory_order_relaxed);
            bus::PortOut(Base + 1, 0x01);
        }
        if (count.load(std::memory_order_acquire) == 0) {
            host::IdleWait(1);
            continue;
        }
        uint8_t b = ring[tail];
        tail = (tail + 1) % ring.size();
        // Every so often with interrupts off, as the kit's count update may be.
        if (got % 997 == 0) bus::DisableInterrupts();
        count.fetch_sub(1, std::memory_order_acq_rel);
        if (got % 997 == 0) bus::EnableInterrupts();
        if (b != Pattern(got)) ++wrong;
        ++got;
    }
    caller.join();
    uart::Settle();
    EXPECT_EQ(got, Total);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(count.load(), 0u);
    EXPECT_EQ(line->InputLeft(), 0u);
    EXPECT_EQ(bus::PortIn(Base + 5) & 0x01, 0);  // nothing left in the chip
    if (GetParam() < Total) {
        EXPECT_GT(interrupts.load(), Total);  // the ring did fill
    }
}

INSTANTIATE_TEST_SUITE_P(Ring, UartStream, testing::Values(size_t{2} << 20, size_t{64}),
                         [](const auto& info) {
                             return info.param > Total ? std::string("RoomForAll")
                                                       : std::string("FillsUp");
                         });

}  // namespace
