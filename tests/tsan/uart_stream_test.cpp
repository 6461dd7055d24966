// A megabyte through the kit's own UART driver and the machine under it: a
// caller on another thread writes into a socket while the door reads it
// through the receive interrupt into the driver's ring and sends some of it
// back (in texts). The event loop reads the socket and pushes the bytes into the 8250,
// the 8259 delivers the interrupts, the handler fills the ring (and holds
// reception while it is full). Built with ThreadSanitizer, this checks the
// whole path for races; in every build it checks that each byte arrives
// once, in order, and that the echo arrives whole.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "kit/drivers/uart_driver.h"
#include "pc/bus/devices.h"
#include "pc/host/line/line.h"
#include "pc/host/loop.h"
#include "pc/uart/uart.h"
#include "tests/doubles/line_fake.h"

namespace {

constexpr size_t Total = 1 << 20;
constexpr size_t EchoEvery = 64;  // one byte in so many goes back
constexpr size_t EchoText = 16;   // in texts of so many bytes

// Either side gives up once its count has not moved for this long: a path
// that stops delivering (an interrupt never acknowledged) fails in seconds,
// not at the run's limit.
constexpr auto StallLimit = std::chrono::seconds(10);

// Whether a count has stood still for StallLimit; notes when it last moved.
struct Progress {
    size_t count = 0;
    std::chrono::steady_clock::time_point movedAt = std::chrono::steady_clock::now();
    bool Stalled(size_t now) {
        auto at = std::chrono::steady_clock::now();
        if (now != count) {
            count = now;
            movedAt = at;
        }
        return at - movedAt > StallLimit;
    }
};

uint8_t Pattern(size_t i) {
    // Never XON or XOFF: those are taken out by the driver.
    uint8_t b = static_cast<uint8_t>(i * 7 + (i >> 8));
    return b == 17 || b == 19 ? 'x' : b;
}

class UartStream : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        bus::Reset();
        UartReset();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    }
    void TearDown() override {
        UartReset();
        bus::Reset();
        line_.reset();
        close(sv_[0]);
        close(sv_[1]);
    }
    int sv_[2] = {-1, -1};
    std::shared_ptr<host::Line> line_;
};

TEST_P(UartStream, EveryByteOnceInOrder) {
    bool slowReader = GetParam();
    std::string error;
    line_ = host::OpenLine("fd:" + std::to_string(sv_[0]) + ",raw", error);
    ASSERT_TRUE(line_) << error;
    uart::Attach(UartPortTable[1].Base, UartPortTable[1].Irq, line_, 0x03);
    ASSERT_TRUE(UartOpen(1, 115200, 0, 0, 0, 8, 'N', 1));

    int caller = sv_[1];
    std::atomic<size_t> echoed{0};
    std::atomic<bool> echoWrong{false};
    std::atomic<bool> doorGaveUp{false};
    std::thread callerThread([&] {
        std::string chunk;
        size_t sent = 0, back = 0;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        Progress moving;
        while ((sent < Total || back < Total / EchoEvery) &&
               std::chrono::steady_clock::now() < giveUp && !doorGaveUp.load() &&
               !moving.Stalled(sent + back)) {
            pollfd p{caller, static_cast<short>(POLLIN | (sent < Total ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if (p.revents & POLLIN) {
                char buf[4096];
                ssize_t r = read(caller, buf, sizeof buf);
                for (ssize_t i = 0; i < r; ++i, ++back)
                    if (static_cast<uint8_t>(buf[i]) != Pattern(back * EchoEvery))
                        echoWrong.store(true);
                echoed.store(back);
            }
            if ((p.revents & POLLOUT) && sent < Total) {
                chunk.clear();
                for (size_t i = 0; i < 4096 && sent + chunk.size() < Total; ++i)
                    chunk += static_cast<char>(Pattern(sent + i));
                ssize_t w = write(caller, chunk.data(), chunk.size());
                if (w > 0) sent += static_cast<size_t>(w);
            }
        }
    });

    size_t got = 0, wrong = 0;
    std::string echo;
    bool sawHeld = false;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    Progress moving;
    while (got < Total && std::chrono::steady_clock::now() < giveUp) {
        if (moving.Stalled(got)) {
            ADD_FAILURE() << "no byte for " << StallLimit.count() << " s after " << got;
            break;
        }
        // A slow reader lets the ring fill now and then.
        if (slowReader && got % 100000 == 0 && !sawHeld) {
            for (int i = 0; i < 200 && !UartInfo().ReceiveHeld; ++i)
                host::Wait(5);
            sawHeld = UartInfo().ReceiveHeld;
        }
        if (!UartCharReady()) {
            host::Wait(100);
            continue;
        }
        uint8_t b = UartGetChar();
        if (b != Pattern(got)) ++wrong;
        // The echo goes as texts, in runs of the bus's latches.
        if (got % EchoEvery == 0) echo += static_cast<char>(b);
        if (echo.size() == EchoText || (got + 1 == Total && !echo.empty())) {
            UartSendText(reinterpret_cast<const uint8_t*>(echo.data()), echo.size());
            echo.clear();
        }
        ++got;
    }
    // What the door sent reaches the caller while the door waits.
    for (int i = 0; i < 300 && echoed.load() < Total / EchoEvery; ++i)
        host::Wait(10);
    doorGaveUp.store(true);
    callerThread.join();
    EXPECT_EQ(got, Total);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(echoed.load(), Total / EchoEvery);
    EXPECT_FALSE(echoWrong.load());
    EXPECT_FALSE(UartCharReady());
    if (slowReader) {
        EXPECT_TRUE(sawHeld) << "the ring never filled";
    }
    UartClose();
}

// The caller pauses the screen with XOFF and goes on with XON: the door's
// send waits, and the XON gets through to the driver meanwhile (the loop
// must get its turns while the driver polls). A carrier dropped after a
// bound ends the test instead of a hang; the byte is then lost.
TEST(UartXoff, SendWaitsForXonAndTheXonGetsThrough) {
    bus::Reset();
    UartReset();
    auto line = std::make_shared<host::FakeLine>();
    uart::Attach(UartPortTable[1].Base, UartPortTable[1].Irq, line, 0x03);
    ASSERT_TRUE(UartOpen(1, 115200, 0, 0, 0, 8, 'N', 1));
    line->PushInput("\x13");
    for (int i = 0; i < 100 && !UartInfo().Xoff; ++i)
        host::Wait(10);
    ASSERT_TRUE(UartInfo().Xoff);
    std::atomic<bool> done{false};
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        line->PushInput("\x11");
        for (int i = 0; i < 500 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        line->SetCarrier(false);
    });
    UartSendChar('!');
    done.store(true);
    std::string sent = line->TakeOutput();
    line->SetCarrier(false);
    caller.join();
    EXPECT_EQ(sent, "!");
    EXPECT_FALSE(UartInfo().Xoff);
    UartClose();
    UartReset();
    bus::Reset();
}

INSTANTIATE_TEST_SUITE_P(Reader, UartStream, testing::Values(false, true), [](const auto& info) {
    return info.param ? std::string("FillsTheRing") : std::string("KeepsUp");
});

}  // namespace
