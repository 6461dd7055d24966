// The FOSSIL driver's INT 14h functions with their register conventions.
#include "pc/fossil/fossil.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pc/bus/devices.h"
#include "pc/host/loop.h"
#include "tests/doubles/line_fake.h"

namespace {

bus::Registers Call(uint8_t function, uint16_t port, uint8_t al = 0) {
    bus::Registers r;
    r.setAh(function);
    r.setAl(al);
    r.dx = port;
    bus::Intr(0x14, r);
    return r;
}

// Port 0 on an fd: line over the first end of a socket pair, initialised;
// null (a failure noted) when the line cannot be opened.
std::shared_ptr<host::Line> OpenSocketPort(int end) {
    bus::Reset();
    std::string error;
    std::shared_ptr<host::Line> line = host::OpenLine("fd:" + std::to_string(end), error);
    if (!line) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    fossil::Install(0, line);
    Call(0x04, 0);
    return line;
}

// Function 08h on a port whose caller reads meanwhile from fd: what the
// caller got, once it has as much as was sent.
std::string FlushWhileTheCallerReads(uint16_t port, int fd, size_t sent) {
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        while (got.size() < sent) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
    });
    Call(0x08, port);
    reader.join();
    return got;
}

class FossilTest : public testing::Test {
  protected:
    void SetUp() override {
        bus::Reset();
        line = std::make_shared<host::FakeLine>();
        fossil::Install(0, line);
    }
    void TearDown() override {
        bus::Reset();
        host::CloseComLines();
    }
    std::shared_ptr<host::FakeLine> line;
};

TEST_F(FossilTest, InitialiseAnswersTheSignatureRaisesDtrAndOpensTheLine) {
    EXPECT_EQ(line->Opens(), 0);
    bus::Registers r = Call(0x04, 0);
    EXPECT_EQ(r.ax, 0x1954);
    EXPECT_EQ(r.bh(), 5);
    EXPECT_GE(r.bl(), 0x0C);
    EXPECT_EQ(line->Opens(), 1);
    EXPECT_TRUE(line->Dtr());
}

TEST_F(FossilTest, PortWithoutAHostEndDoesNotAnswer) {
    bus::Registers r = Call(0x04, 1);
    EXPECT_EQ(r.ax, 0x0400);
    r = Call(0x04, 0x00FF);
    EXPECT_EQ(r.ax, 0x0400);
}

struct LineCode {
    uint8_t al;
    host::LineFormat format;
};

const LineCode lineCodes[] = {
    {0xBA, {2400, 7, 'E', 1}}, {0x03, {0, 8, 'N', 1}},   {0xE3, {9600, 8, 'N', 1}},
    {0x2A, {150, 7, 'O', 1}},  {0x1F, {0, 8, 'E', 2}},   {0x80, {1200, 5, 'N', 1}},
    {0x51, {300, 6, 'N', 1}},  {0x73, {600, 8, 'N', 1}}, {0xC3, {4800, 8, 'N', 1}},
};

TEST_F(FossilTest, SetLineTurnsTheCodeIntoTheHostLinesFormat) {
    for (const LineCode& c : lineCodes) {
        bus::Registers r = Call(0x00, 0, c.al);
        host::LineFormat f = line->Format();
        EXPECT_EQ(f.bitsPerSecond, c.format.bitsPerSecond) << int(c.al);
        EXPECT_EQ(f.dataBits, c.format.dataBits) << int(c.al);
        EXPECT_EQ(f.parity, c.format.parity) << int(c.al);
        EXPECT_EQ(f.stopBits, c.format.stopBits) << int(c.al);
        EXPECT_TRUE(r.al() & 0x80) << "status comes back in AX";
    }
}

TEST_F(FossilTest, TransmitAndFlushOutput) {
    for (char c : std::string("ATH0\r\n"))
        Call(0x01, 0, static_cast<uint8_t>(c));
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(line->TakeOutput(), "ATH0\r\n");
    });
    Call(0x08, 0);  // returns only when the caller has it all
    EXPECT_EQ(line->TakeOutput(), "");
    caller.join();
}

TEST_F(FossilTest, TransmitWaitsForRoomAndWithoutWaitSaysNo) {
    line->SetOutputRoom(1);
    EXPECT_EQ(Call(0x0B, 0, 'a').ax, 1);
    EXPECT_EQ(Call(0x0B, 0, 'b').ax, 0);
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        line->TakeOutput();
    });
    bus::Registers r = Call(0x01, 0, 'c');
    caller.join();
    EXPECT_FALSE(r.ah() & 0x80);
    EXPECT_EQ(line->TakeOutput(), "c");
}

// The carrier drops while the byte waits for room that its device's flow
// control holds back: the answer is the line's status, without the time-out
// bit, as for any byte sent without carrier.
TEST_F(FossilTest, TransmitWaitEndsWithoutTimeOutWhenTheCarrierDrops) {
    line->SetOutputRoom(1);
    line->HoldOutputWithoutCarrier(true);
    Call(0x01, 0, 'a');
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        line->SetCarrier(false);
    });
    bus::Registers r = Call(0x01, 0, 'b');
    caller.join();
    EXPECT_FALSE(r.ah() & 0x80);
    EXPECT_FALSE(r.al() & 0x80) << "no carrier";
    EXPECT_EQ(line->TakeOutput(), "a");
}

// A caller who has stopped reading: once the wait has lasted a moment, a key
// of the sysop's ends it with the time-out bit, and later bytes are tried
// once each until one goes through, so the door gets back to its key wait.
TEST_F(FossilTest, StalledSendGivesUpAtASysopKeyAndLaterBytesAreTriedOnce) {
    line->SetOutputRoom(1);
    Call(0x01, 0, 'a');
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(write(keys[1], "h", 1), 1);
    host::WatchFd(keys[0]);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(Call(0x01, 0, 'b').ah() & 0x80);
    auto t1 = std::chrono::steady_clock::now();
    EXPECT_TRUE(Call(0x01, 0, 'c').ah() & 0x80);
    Call(0x08, 0);  // a flush does not wait on the stalled line either
    auto t2 = std::chrono::steady_clock::now();
    EXPECT_GE(t1 - t0, std::chrono::milliseconds(250));
    EXPECT_LT(t1 - t0, std::chrono::seconds(5));
    EXPECT_LT(t2 - t1, std::chrono::milliseconds(200));
    host::UnwatchFd(keys[0]);
    close(keys[0]);
    close(keys[1]);

    // Room again: the next byte tried goes, and the one after waits as before.
    EXPECT_EQ(line->TakeOutput(), "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Call(0x01, 0, 'd').ah() & 0x80);
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        line->TakeOutput();
    });
    EXPECT_FALSE(Call(0x01, 0, 'e').ah() & 0x80);
    caller.join();
    EXPECT_EQ(line->TakeOutput(), "e");
}

TEST_F(FossilTest, ReceiveWaitsForTheByte) {
    line->PushInput("ab");
    EXPECT_EQ(Call(0x02, 0).ax, 'a');
    EXPECT_EQ(Call(0x02, 0).ax, 'b');
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        line->PushInput("z");
    });
    EXPECT_EQ(Call(0x02, 0).ax, 'z');
    caller.join();
}

TEST_F(FossilTest, ReceiveOnAnEndedCallTimesOut) {
    line->SetCarrier(false);
    EXPECT_EQ(Call(0x02, 0).ah(), 0x80);
}

TEST_F(FossilTest, StatusShowsDataRoomAndModemLines) {
    bus::Registers r = Call(0x03, 0);
    EXPECT_EQ(r.ah(), 0x60);  // nothing waiting, room to send, all sent
    EXPECT_EQ(r.al(), 0x80 | 0x20 | 0x10 | 0x08);
    line->PushInput("x");
    line->SetCarrier(false);
    line->SetRing(true);
    line->SetCts(false);
    r = Call(0x03, 0);
    EXPECT_EQ(r.ah() & 0x01, 0x01);
    EXPECT_EQ(r.al(), 0x40 | 0x20 | 0x08);
    EXPECT_EQ(line->Opens(), 0);  // status alone does not take a call
}

TEST_F(FossilTest, PeekLeavesTheByteInPlace) {
    EXPECT_EQ(Call(0x0C, 0).ax, 0xFFFF);
    line->PushInput("\rR");
    EXPECT_EQ(Call(0x0C, 0).ax, 0x000D);
    EXPECT_EQ(Call(0x0C, 0).ax, 0x000D);
    EXPECT_EQ(Call(0x02, 0).al(), 13);
    EXPECT_EQ(Call(0x0C, 0).ax, 'R');
    Call(0x0A, 0);  // purge input
    EXPECT_EQ(Call(0x0C, 0).ax, 0xFFFF);
}

// A program that takes its bytes one loop pass at a time: while it makes
// progress on bytes held in the driver, its idle key poll must not block;
// bytes it leaves unread let the poll block again.
TEST_F(FossilTest, HeldInputKeepsTheIdlePollAwakeWhileTheProgramReadsIt) {
    host::InputProgress();
    EXPECT_FALSE(host::InputProgress()) << "nothing held";
    line->PushInput("abc");
    EXPECT_NE(Call(0x0C, 0).ax, 0xFFFF);  // the loop has brought all three
    EXPECT_TRUE(host::InputProgress());
    EXPECT_EQ(Call(0x02, 0).al(), 'a');
    EXPECT_TRUE(host::InputProgress()) << "one taken, two still held";
    EXPECT_FALSE(host::InputProgress()) << "left unread since";
    EXPECT_EQ(Call(0x02, 0).al(), 'b');
    EXPECT_EQ(Call(0x02, 0).al(), 'c');
    EXPECT_FALSE(host::InputProgress()) << "all taken";
}

TEST_F(FossilTest, DtrFollowsFunction06) {
    Call(0x06, 0, 1);
    Call(0x06, 0, 0);
    Call(0x06, 0, 1);
    EXPECT_EQ(line->DtrChanges(), (std::vector<bool>{true, false, true}));
}

// A peek with nothing held looks at the line; the peeks in a row after it
// share that look for a fixed count of calls (a key wait's pass peeks three
// times), whatever the machine's speed; any other call ends the row, and
// anything that wakes the loop is seen at once (PeekLeavesTheByteInPlace).
TEST(FossilOnSocket, PeeksInARowShareALookForACountOfCalls) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::shared_ptr<host::Line> line = OpenSocketPort(sv[0]);
    ASSERT_TRUE(line);
    EXPECT_EQ(Call(0x0C, 0).ax, 0xFFFF);
    unsigned long turns = host::Turns();
    ASSERT_EQ(write(sv[1], "k", 1), 1);
    for (int i = 0; i < host::LooksPerTurn; ++i)
        EXPECT_EQ(Call(0x0C, 0).ax, 0xFFFF) << "look " << i << " shares the first";
    EXPECT_EQ(host::Turns(), turns) << "every peek polled the line";
    EXPECT_EQ(Call(0x0C, 0).ax, 'k') << "the row's last look polls";
    EXPECT_EQ(Call(0x02, 0).al(), 'k');
    ASSERT_EQ(write(sv[1], "m", 1), 1);
    EXPECT_EQ(Call(0x0C, 0).ax, 'm') << "a take ends the row";
    EXPECT_EQ(Call(0x02, 0).al(), 'm');
    bus::Reset();
    host::CloseComLines();
    close(sv[1]);
}

// Function 01h on a real line: each answer must be what the driver's
// definitions give (room while less than 32 KB is pending, data
// ready once input waits, the modem lines), and the caller gets every byte
// in order.
TEST(FossilOnSocket, SendAnswersFollowTheLine) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    ASSERT_EQ(setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::shared_ptr<host::Line> line = OpenSocketPort(sv[0]);
    ASSERT_TRUE(line);
    std::string sent;
    bool roomSeen = false, busySeen = false;
    for (int i = 0; i < 48 * 1024 && !busySeen; ++i) {
        char c = static_cast<char>('a' + i % 26);
        if (i == 1000) {
            ASSERT_EQ(write(sv[1], "k", 1), 1);
            EXPECT_EQ(Call(0x0C, 0).ax, 'k');  // brought in by the loop
        }
        bus::Registers r = Call(0x01, 0, static_cast<uint8_t>(c));
        sent += c;
        bool room = line->Pending() < 32 * 1024;
        EXPECT_EQ((r.ah() & 0x20) != 0, room) << i;
        EXPECT_EQ(r.ah() & 0x01, i >= 1000 ? 0x01 : 0x00) << i;
        EXPECT_EQ(r.ah() & 0x80, 0) << i;
        EXPECT_EQ(r.al(), 0x80 | 0x20 | 0x10 | 0x08) << i;
        roomSeen |= room;
        busySeen |= !room;
    }
    EXPECT_TRUE(roomSeen && busySeen);
    std::string got = FlushWhileTheCallerReads(0, sv[1], sent.size());
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();

    close(sv[1]);
    EXPECT_TRUE(host::DrainLine(*line, 1000));
    host::Poll();
    bus::Registers r = Call(0x01, 0, 'z');
    EXPECT_EQ(r.al() & 0x80, 0) << "the carrier has gone with the caller";
    bus::Reset();
    line->Close();
    close(sv[0]);
}

// What may come between two bytes of function 01h, against the answer that
// the driver's definitions give for each byte: input arriving and taken, another device's bytes on
// the same line, a status call, a call for a port that is not ours, a second port on a line of its
// own. Every caller gets its bytes whole and in order.
struct Between {
    int at;     // before the byte with this index (every multiple of it with every)
    char what;  // 'k' keys arrive and a peek brings them in, 't' one is taken,
                // 'p' another device's byte, 's' status, 'n' no port, 'o' other port,
                // 'f' set line (00h)
    bool every = false;
};

struct InterleaveCase {
    const char* name;
    std::vector<Between> steps;
};

const InterleaveCase interleaveCases[] = {
    {"nothing between", {}},
    {"other functions before the first byte and between", {{0, 'f'}, {1000, 'f', true}}},
    {"input arrives and is taken within a run", {{100, 'k'}, {120, 't'}, {130, 't'}, {5000, 'k'}}},
    {"another device's bytes between", {{7, 'p', true}}},
    {"status calls between", {{333, 's', true}}},
    {"calls for a port without a line between", {{5, 'n', true}}},
    {"a second port between", {{3, 'o', true}, {2000, 'k'}, {2100, 't'}}},
};

TEST(FossilOnSocket, SendAnswersFollowTheDefinitionsWhateverComesBetween) {
    for (const InterleaveCase& c : interleaveCases) {
        SCOPED_TRACE(c.name);
        int sv[2], other[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
        int small = 4096;
        ASSERT_EQ(setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        bus::Reset();
        std::string error;
        std::shared_ptr<host::Line> line = host::OpenLine("fd:" + std::to_string(sv[0]), error);
        std::shared_ptr<host::Line> second =
            host::OpenLine("fd:" + std::to_string(other[0]), error);
        ASSERT_TRUE(line && second) << error;
        fossil::Install(0, line);
        fossil::Install(1, second);
        Call(0x04, 0);
        Call(0x04, 1);
        std::string sent, sentOther;
        int waiting = 0;  // bytes held in the driver for port 0
        bool busySeen = false;
        for (int i = 0; i < 48 * 1024 && !busySeen; ++i) {
            for (const Between& b : c.steps) {
                if (b.every ? i % b.at != 0 : i != b.at) continue;
                switch (b.what) {
                    case 'k':
                        ASSERT_EQ(write(sv[1], "kk", 2), 2);
                        ASSERT_EQ(Call(0x0C, 0).ax, 'k');
                        waiting += 2;
                        break;
                    case 't':
                        ASSERT_EQ(Call(0x02, 0).ax, 'k');
                        --waiting;
                        break;
                    case 'p':
                        ASSERT_TRUE(line->Put('#'));
                        sent += '#';
                        break;
                    case 's':
                        ASSERT_EQ(Call(0x03, 0).ah() & 0x01, waiting > 0 ? 1 : 0);
                        break;
                    case 'n':
                        ASSERT_EQ(Call(0x01, 5, 'n').ax, 0x016E) << "nothing answers";
                        break;
                    case 'f':
                        ASSERT_NE(Call(0x00, 0, 0x03).al() & 0x80, 0) << "set line: the status";
                        break;
                    case 'o': {
                        bus::Registers r = Call(0x01, 1, 'o');
                        sentOther += 'o';
                        ASSERT_EQ(r.ax, 0x2000 | 0x80 | 0x20 | 0x10 | 0x08) << i;
                        break;
                    }
                }
            }
            char ch = static_cast<char>('a' + i % 26);
            bus::Registers r = Call(0x01, 0, static_cast<uint8_t>(ch));
            sent += ch;
            bool room = line->Pending() < 32 * 1024;
            ASSERT_EQ(r.ah(), (room ? 0x20 : 0x00) | (waiting > 0 ? 0x01 : 0x00)) << i;
            ASSERT_EQ(r.al(), 0x80 | 0x20 | 0x10 | 0x08) << i;
            busySeen = !room;
        }
        EXPECT_TRUE(busySeen);
        std::string got = FlushWhileTheCallerReads(0, sv[1], sent.size());
        EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
        Call(0x08, 1);
        std::string gotOther(sentOther.size(), '\0');
        if (!sentOther.empty()) {
            EXPECT_EQ(read(other[1], gotOther.data(), gotOther.size()),
                      static_cast<ssize_t>(sentOther.size()));
        }
        EXPECT_EQ(gotOther, sentOther);
        bus::Reset();
        line->Close();
        second->Close();
        for (int fd : {sv[0], sv[1], other[0], other[1]})
            close(fd);
    }
}

class FossilPowerOn : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
        for (int n = 1; n <= 8; ++n)
            unsetenv(("DOS_COM" + std::to_string(n)).c_str());
        setenv("DOS_COM1", ("fd:" + std::to_string(sv_[0])).c_str(), 1);
        bus::Reset();
        host::CloseComLines();
    }
    void TearDown() override {
        bus::Reset();
        host::CloseComLines();
        unsetenv("DOS_COM1");
        unsetenv("DOS_FOSSIL");
        close(sv_[0]);
        close(sv_[1]);
    }
    int sv_[2];
};

TEST_F(FossilPowerOn, ResidentForAPortWithAHostEnd) {
    unsetenv("DOS_FOSSIL");
    fossil::PowerOn();
    EXPECT_EQ(Call(0x04, 0).ax, 0x1954);
    EXPECT_EQ(Call(0x04, 1).ax, 0x0400);
    Call(0x01, 0, 'k');
    Call(0x08, 0);
    char c = 0;
    EXPECT_EQ(read(sv_[1], &c, 1), 1);
    EXPECT_EQ(c, 'k');
}

TEST_F(FossilPowerOn, NotResidentWhenSetToZero) {
    setenv("DOS_FOSSIL", "0", 1);
    fossil::PowerOn();
    EXPECT_EQ(Call(0x04, 0).ax, 0x0400);
}

}  // namespace
