// Host lines over real descriptors: a socket pair as fd:N, TCP on loopback,
// a pty, with telnet and UTF-8 on top; carrier, ring and DTR as each shows them.
#include "pc/host/line/line_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pc/host/console/console.h"
#include "pc/host/line/line.h"
#include "pc/host/line/recording.h"
#include "pc/host/line/terminal_probe.h"
#include "pc/host/loop.h"
#include "pc/timer/timer.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Waits for a condition that another party brings about; a bound instead of
// a hang when it never does.
template <typename F>
bool Eventually(F f) {
    for (int i = 0; i < 5000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Stands for the port's device: takes everything the line brings.
struct Collector : host::LineSink {
    std::string got;
    size_t Room() override { return 1 << 20; }
    void Take(const uint8_t* data, size_t n) override {
        got.append(reinterpret_cast<const char*>(data), n);
    }
};

// What has arrived after one turn of the event loop.
std::string ReadAll(host::Line& line) {
    static std::map<host::Line*, Collector> sinks;
    Collector& c = sinks[&line];
    line.SetSink(&c);
    host::Poll();
    std::string s;
    s.swap(c.got);
    return s;
}

// The modem lines as a program sees them between two of its waits: a
// reading stands until a turn may have changed it.
host::ModemStatus AfterTurn(host::Line& line) {
    host::Poll();
    return line.Status();
}

bool Drain(host::Line& line, int ms) {
    return host::DrainLine(line, ms);
}

void Send(host::Line& line, std::string_view s) {
    ASSERT_EQ(line.Write(reinterpret_cast<const uint8_t*>(s.data()), s.size()), s.size());
}

// Byte by byte, as the drivers send; how many the line took.
size_t PutAll(host::Line& line, std::string_view s) {
    size_t took = 0;
    for (char c : s) {
        if (!line.Put(static_cast<uint8_t>(c))) break;
        ++took;
    }
    return took;
}

// Reads from a raw descriptor until want bytes have come (or the bound).
std::string ReadFd(int fd, size_t want) {
    std::string s;
    Eventually([&] {
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            ssize_t r = read(fd, buf, sizeof buf);
            if (r > 0) s.append(buf, static_cast<size_t>(r));
            if (r == 0) return true;
        }
        return s.size() >= want;
    });
    return s;
}

void WriteFd(int fd, std::string_view s) {
    ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// A line whose reading of the modem lines stands for a count of asks.
class CountedLine : public host::Line {
  public:
    explicit CountedLine(unsigned asks) { SetStatusLife(asks); }
    void Pump() override {}
    size_t Write(const uint8_t*, size_t n) override { return n; }
    bool Flush() override { return true; }
    void SetDtr(bool) override {}
    void SetRts(bool) override {}
    void Apply(const host::LineFormat&) override {}
    void Change() { StatusChanged(); }
    int readings = 0;
    bool carrier = true;

  protected:
    host::ModemStatus ReadStatus() override {
        ++readings;
        return {true, true, false, carrier};
    }
};

// The same asks give the same readings however fast they come: the rule
// counts asks, never time.
TEST(LineReading, StandsForACountOfAsksWhateverTheirPaceAndEndsAtAChange) {
    CountedLine fast(1000);
    for (int i = 0; i < 5000; ++i)
        fast.ModemLines();
    EXPECT_EQ(fast.readings, 5);

    CountedLine slow(1000);
    for (int i = 0; i < 5; ++i) {
        slow.ModemLines();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(slow.readings, 1) << "asks far apart still share a reading";

    CountedLine every(1);
    for (int i = 0; i < 100; ++i)
        every.ModemLines();
    EXPECT_EQ(every.readings, 100);

    fast.carrier = false;
    fast.Change();
    EXPECT_FALSE(fast.ModemLines() & host::ModemCarrier) << "a change is read at the next ask";
    EXPECT_EQ(fast.readings, 6);
}

class SocketLine : public testing::Test {
  protected:
    void SetUp() override {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        door_ = sv[0];
        caller_ = sv[1];
    }
    void TearDown() override {
        line_.reset();
        close(door_);
        if (caller_ >= 0) close(caller_);
    }
    void OpenAs(const std::string& options) {
        std::string error;
        line_ = host::OpenLine("fd:" + std::to_string(door_) + options, error);
        ASSERT_TRUE(line_) << error;
    }
    void HangUpCaller() {
        close(caller_);
        caller_ = -1;
    }
    // A fresh socket pair and line, for a table of options.
    void Reopen(const std::string& options) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        line_.reset();
        close(door_);
        close(caller_);
        door_ = sv[0];
        caller_ = sv[1];
        OpenAs(options);
    }
    // The caller reads again: a drain sends the rest, and what it gets
    // after skip bytes is the door's output whole and in order.
    void ExpectCallerGets(const std::string& sent, size_t skip = 0) {
        std::string got;
        std::thread reader([&] { got = ReadFd(caller_, skip + sent.size()); });
        EXPECT_TRUE(Drain(*line_, 5000));
        reader.join();
        ASSERT_GE(got.size(), skip + sent.size());
        EXPECT_TRUE(got.substr(skip, sent.size()) == sent);
    }
    int door_ = -1, caller_ = -1;
    std::shared_ptr<host::Line> line_;
};

TEST_F(SocketLine, BytesBothWaysAndCarrierWhileConnected) {
    OpenAs("");
    Send(*line_, "to caller");
    EXPECT_TRUE(Drain(*line_, 1000));
    EXPECT_EQ(ReadFd(caller_, 9), "to caller");
    WriteFd(caller_, "from caller");
    std::string got;
    EXPECT_TRUE(Eventually([&] { return (got += ReadAll(*line_)).size() >= 11; }));
    EXPECT_EQ(got, "from caller");
    host::ModemStatus s = line_->Status();
    EXPECT_TRUE(s.carrier);
    EXPECT_TRUE(s.cts);
    EXPECT_TRUE(s.dsr);
    EXPECT_FALSE(s.ring);
    HangUpCaller();
    EXPECT_TRUE(Eventually([&] { return !AfterTurn(*line_).carrier; }));
    EXPECT_TRUE(line_->Status().cts);
}

TEST_F(SocketLine, LastBytesBeforeHangUpAreReadBeforeCarrierGoes) {
    // The bytes still in the socket, or already taken in by a turn of the
    // loop when the door looks at the carrier.
    for (bool takenIn : {false, true}) {
        SCOPED_TRACE(takenIn ? "taken in" : "in the socket");
        Reopen("");
        WriteFd(caller_, "bye");
        HangUpCaller();
        std::this_thread::sleep_for(5ms);
        if (takenIn) host::Poll();
        EXPECT_TRUE(line_->Status().carrier);
        EXPECT_EQ(ReadAll(*line_), "bye");
        EXPECT_TRUE(Eventually([&] { return !AfterTurn(*line_).carrier; }));
    }
}

// A hang-up that a zero-time look takes in (the key wait's last ask of the
// line before it gives its time back) comes after the program's carrier
// check: the idle poll that follows must look again, not block until the
// next minute.
TEST_F(SocketLine, HangUpTakenInAZeroTimeLookKeepsTheNextIdlePollFromBlocking) {
    OpenAs("");
    host::InputProgress();  // whatever came before
    EXPECT_TRUE(line_->Status().carrier);
    EXPECT_FALSE(host::InputProgress());
    HangUpCaller();
    EXPECT_TRUE(Eventually([&] {
        host::Poll();
        return !line_->Status().carrier;
    }));
    EXPECT_TRUE(host::InputProgress()) << "the idle poll would block with the call gone";
    EXPECT_FALSE(host::InputProgress()) << "only once";
}

TEST_F(SocketLine, WritingToAGoneCallerOnlyLosesCarrier) {
    OpenAs("");
    HangUpCaller();
    std::string big(200000, 'x');
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(line_->Write(reinterpret_cast<const uint8_t*>(big.data()), big.size()),
                  big.size());
        Drain(*line_, 100);
    }
    EXPECT_FALSE(line_->Status().carrier);
    EXPECT_EQ(line_->Pending(), 0u);
}

TEST_F(SocketLine, DroppingDtrEndsTheConnectionAfterPendingOutput) {
    OpenAs("");
    Send(*line_, "last words");
    line_->SetDtr(false);
    EXPECT_EQ(ReadFd(caller_, 100), "last words");  // then end of file
    EXPECT_FALSE(line_->Status().carrier);
    line_->SetDtr(true);
    EXPECT_FALSE(line_->Status().carrier);
}

TEST_F(SocketLine, SmallWritesLeaveTogetherWhenTheDoorWaits) {
    OpenAs("");
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += static_cast<char>('a' + i % 26);
    for (char c : text)
        Send(*line_, std::string(1, c));
    EXPECT_EQ(line_->Pending(), text.size());
    host::Poll();  // the door's next wait
    EXPECT_EQ(line_->Pending(), 0u);
    EXPECT_EQ(ReadFd(caller_, text.size()), text);
}

TEST_F(SocketLine, BusyCallerHoldsOutputWithoutLosingAByte) {
    OpenAs("");
    std::string sent;
    size_t refused = 0;
    for (int i = 0; refused == 0 && i < 100000; ++i) {
        std::string chunk(1000, static_cast<char>('A' + i % 26));
        size_t took = line_->Write(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
        sent += chunk.substr(0, took);
        refused = chunk.size() - took;
    }
    ASSERT_GT(refused, 0u);
    EXPECT_GT(line_->Pending(), 0u);
    uint8_t more = 'z';
    EXPECT_EQ(line_->Write(&more, 1), 0u);
    ExpectCallerGets(sent);
}

// Bytes put wait in the staging area; writes, waits and drains take them
// first, so the caller gets everything in the order the door sent it, with
// the codecs applied across the pieces.
TEST_F(SocketLine, PutBytesKeepTheirPlaceAmongWritesThroughTheCodecs) {
    struct Case {
        const char* options;
        size_t opening;
        const char* want;
    };
    const Case cases[] = {
        {"", 0,
         "ab\x1b[2J\x1b[Hcd\xFF\xC4"
         "ef"},
        {",telnet", 6,
         "ab\x1b[2J\x1b[Hcd\xFF\xFF\xC4"
         "ef"},
        {",telnet,utf8", 6,
         "ab\x1b[2J\x1b[Hcd\xC2\xA0\xE2\x94\x80"
         "ef"},
        {",raw", 0,
         "ab\x1b[2Jcd\xFF\xC4"
         "ef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Reopen(c.options);
        ReadFd(caller_, c.opening);
        EXPECT_EQ(PutAll(*line_, "ab\x1b["), 4u);
        EXPECT_EQ(line_->Pending(), 4u) << "staged bytes are pending";
        Send(*line_, "2J");
        EXPECT_EQ(PutAll(*line_, "cd"), 2u);
        Send(*line_, "\xFF");
        EXPECT_EQ(PutAll(*line_,
                         "\xC4"
                         "ef"),
                  3u);
        EXPECT_GT(line_->Pending(), 0u);
        host::Poll();  // the door's next wait sends it all
        EXPECT_EQ(line_->Pending(), 0u);
        std::string want = c.want;
        EXPECT_EQ(ReadFd(caller_, want.size()), want);
    }
}

// Many staging areas full to a caller who reads slowly: the line turns busy
// (a put is refused) without losing or reordering a byte, and a drain sends
// the rest.
TEST_F(SocketLine, PutToABusyCallerIsRefusedWithoutLosingAByte) {
    OpenAs("");
    std::string sent;
    for (int i = 0; i < 1000000 && sent.size() == static_cast<size_t>(i); ++i) {
        char c = static_cast<char>('A' + (i / 7) % 26);
        if (line_->Put(static_cast<uint8_t>(c))) sent += c;
    }
    ASSERT_LT(sent.size(), 1000000u) << "the caller never read, yet nothing was refused";
    EXPECT_GT(line_->Pending(), 0u);
    EXPECT_FALSE(line_->Put('z'));
    ExpectCallerGets(sent);
}

// The caller makes room before the door's next wait: the turn sends what
// had been refused, and the wait (for that room) ends without blocking.
TEST_F(SocketLine, RoomThatCameBeforeTheTurnEndsTheWaitAtOnce) {
    OpenAs("");
    std::string sent;
    for (int i = 0; i < 1000 && line_->Flush(); ++i) {
        std::string chunk(1000, static_cast<char>('a' + i % 26));
        Send(*line_, chunk);
        sent += chunk;
    }
    ASSERT_GT(line_->Pending(), 0u) << "the caller's socket never filled";
    std::string got;
    char buffer[65536];
    pollfd p{caller_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        ssize_t n = read(caller_, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<size_t>(n));
    }
    unsigned long blocked = host::BlockedTurns();
    unsigned end = host::Wait(500);
    EXPECT_EQ(host::BlockedTurns(), blocked) << "the wait blocked after its room had come";
    EXPECT_TRUE(end & host::EndRoom);
    EXPECT_EQ(line_->Pending(), 0u);
    got += ReadFd(caller_, sent.size() - got.size());
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
}

// A hang-up (DTR dropped on a socket) sends what waits in the staging area
// before it ends the connection; afterwards puts are taken and dropped.
TEST_F(SocketLine, HangUpSendsStagedBytesFirstThenDropsLaterOnes) {
    OpenAs("");
    Send(*line_, "last ");
    EXPECT_EQ(PutAll(*line_, "words"), 5u);
    line_->SetDtr(false);
    EXPECT_EQ(ReadFd(caller_, 100), "last words");  // then end of file
    EXPECT_FALSE(line_->Status().carrier);
    EXPECT_EQ(PutAll(*line_, "lost"), 4u);
    EXPECT_EQ(line_->Pending(), 0u);
    EXPECT_TRUE(Drain(*line_, 100));
}

TEST_F(SocketLine, TelnetOffersTakesOutNegotiationAndDoublesIac) {
    OpenAs(",telnet");
    EXPECT_EQ(ReadFd(caller_, 6), "\xFF\xFB\x01\xFF\xFB\x03");
    Send(*line_,
         "\xFF"
         "A");
    Drain(*line_, 1000);
    EXPECT_EQ(ReadFd(caller_, 3),
              "\xFF\xFF"
              "A");
    // Split across writes: the door sees only the data.
    WriteFd(caller_, "a\xFF");
    std::string got;
    Eventually([&] { return !(got += ReadAll(*line_)).empty(); });
    WriteFd(caller_, "\xFD");
    WriteFd(caller_,
            "\x01"
            "b\r");
    WriteFd(caller_, std::string("\0c", 2));
    Eventually([&] { return (got += ReadAll(*line_)).size() >= 4; });
    EXPECT_EQ(got, "ab\rc");
}

// A caller who never reads but keeps asking for options: the answers are
// dropped once the output buffer is full, which stays within its bounds,
// and the door's own output arrives whole when the caller reads again.
TEST_F(SocketLine, TelnetAnswersToACallerWhoDoesNotReadStayBounded) {
    OpenAs(",telnet");
    std::string sent;
    for (int i = 0; sent.size() == static_cast<size_t>(i) * 1000 && i < 1000; ++i) {
        std::string chunk(1000, static_cast<char>('a' + i % 26));
        sent += chunk.substr(
            0, line_->Write(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()));
    }
    ASSERT_LT(sent.size(), 1000000u);
    fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) | O_NONBLOCK);
    std::string asks;
    for (int i = 0; i < 1000; ++i)
        asks += "\xFF\xFD\x63";  // DO an option the door refuses each time
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(write(caller_, asks.data(), asks.size()), static_cast<ssize_t>(asks.size()));
        host::Poll();
    }
    EXPECT_LE(line_->Pending(), 64u * 1024 + 16);
    fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) & ~O_NONBLOCK);
    ExpectCallerGets(sent, 6);  // after telnet's offer
}

TEST_F(SocketLine, Utf8BothWaysWithTelnet) {
    OpenAs(",telnet,utf8");
    ReadFd(caller_, 6);
    Send(*line_, "\xC4\xFF\x1b[0m");
    Drain(*line_, 1000);
    EXPECT_EQ(ReadFd(caller_, 9), "\xE2\x94\x80\xC2\xA0\x1b[0m");
    WriteFd(caller_, "\xC3");
    std::string got;
    Eventually([&] {
        got += ReadAll(*line_);
        return true;
    });
    WriteFd(caller_, "\xA9!");
    Eventually([&] { return (got += ReadAll(*line_)).size() >= 2; });
    EXPECT_EQ(got, "\x82!");
}

// Today's clients: Backspace as DEL, Enter as CR LF or LF, keys as long
// escape sequences, all as a DOS terminal sent them; a clear screen homes the
// cursor. With ",raw" every byte goes as it came, both ways.
TEST_F(SocketLine, TodaysKeysAsADosTerminalsUnlessRaw) {
    const std::string typed = "ab\x7f\r\nc\n\x1b[3~\x1bOP";
    for (const char* options : {"", ",telnet", ",raw"}) {
        SCOPED_TRACE(options);
        Reopen(options);
        bool telnet = std::string(options) == ",telnet";
        bool raw = std::string(options) == ",raw";
        if (telnet) ReadFd(caller_, 6);
        Send(*line_, "x\x1b[2Jy");
        Drain(*line_, 1000);
        EXPECT_EQ(ReadFd(caller_, raw ? 6 : 9), raw ? "x\x1b[2Jy" : "x\x1b[2J\x1b[Hy");
        WriteFd(caller_, typed);
        std::string want = raw ? typed : "ab\b\rc\r\x1b[Z\x1b[P";
        std::string got;
        Eventually([&] { return (got += ReadAll(*line_)).size() >= want.size(); });
        EXPECT_EQ(got, want);
    }
}

// An `,auto` line under the fake clock, so that its wait for the caller's
// terminal ends only when the test moves the clock on.
class AutoLine : public SocketLine {
  protected:
    void SetUp() override {
        SocketLine::SetUp();
        timer::UseFakeClock(2024, 1, 1, 12, 0, 0);
    }
    void TearDown() override {
        SocketLine::TearDown();
        host::SetConsoleNotice({});
        timer::UseRealClock();
    }
    // Turns of the loop, each a look at what the caller has got meanwhile.
    std::string CallerGets(size_t want) {
        std::string got;
        Eventually([&] {
            host::Poll();
            got += ReadFd(caller_, 0);
            return got.size() >= want;
        });
        return got;
    }
};

const std::string question = host::TerminalProbe::Question;
const std::string blank = host::TerminalProbe::Blank;

// A telnet client on a UTF-8 terminal: its type, its window, the probe's
// answer. The door's output waits for the answer and then leaves as UTF-8;
// the keys typed meanwhile arrive after it in their order, none of the
// answer among them; the sysop's screen says what was found until the
// caller's next key.
TEST_F(AutoLine, TelnetClientOnAUtf8Terminal) {
    OpenAs(",telnet,auto");
    const std::string offer = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x18\xFF\xFD\x1F";
    EXPECT_EQ(ReadFd(caller_, offer.size() + question.size()), offer + question);
    Send(*line_, "\xC4\x10");
    for (int i = 0; i < 5; ++i)
        host::Poll();
    EXPECT_EQ(line_->Pending(), 2u) << "held until the terminal is known";
    WriteFd(caller_,
            std::string("\xFF\xFB\x18\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 15));
    EXPECT_EQ(CallerGets(6), "\xFF\xFA\x18\x01\xFF\xF0") << "the type asked for";
    std::string keys;
    WriteFd(caller_, "k\x1b[7;2R\xC3\xA9");
    for (int i = 0; i < 5; ++i)
        keys += ReadAll(*line_);
    EXPECT_EQ(keys, "") << "kept until the terminal is known";
    EXPECT_TRUE(line_->Caller().answered);
    WriteFd(caller_, std::string("\xFF\xFA\x18\x00xterm-256color\xFF\xF0", 20));
    EXPECT_EQ(CallerGets(blank.size() + 6), blank + "\xE2\x94\x80\xE2\x96\xBA");
    Eventually([&] { return (keys += ReadAll(*line_)).size() >= 2; });
    EXPECT_EQ(keys, "k\x82");
    host::CallerTerminal caller = line_->Caller();
    EXPECT_TRUE(caller.found && caller.utf8 && caller.answered);
    EXPECT_EQ(caller.type, "xterm-256color");
    EXPECT_EQ(caller.columns, 80);
    EXPECT_EQ(caller.rows, 24);
    EXPECT_EQ(host::ConsoleNotice(), "Caller's terminal: UTF-8, xterm-256color, 80x24");
    WriteFd(caller_, "z");
    Eventually([&] { return (keys += ReadAll(*line_)).size() >= 3; });
    EXPECT_EQ(keys, "k\x82z");
    EXPECT_EQ(host::ConsoleNotice(), "") << "gone at the caller's first key";
}

// A CP437 terminal moves two columns for the probe's character: the line
// stays raw, and a late second answer-like sequence is the caller's.
TEST_F(AutoLine, Cp437TerminalKeepsTheLineRaw) {
    OpenAs(",auto");
    EXPECT_EQ(ReadFd(caller_, question.size()), question);
    Send(*line_, "\xC4\x10");
    WriteFd(caller_, "\x1b[1;3R");
    EXPECT_EQ(CallerGets(blank.size() + 2), blank + "\xC4\x10");
    EXPECT_FALSE(line_->Caller().utf8);
    EXPECT_TRUE(line_->Caller().answered);
    EXPECT_EQ(host::ConsoleNotice(), "Caller's terminal: CP437");
}

// A caller that never answers: at the wait's end (the clock moved on) the
// door's output leaves as CP437, with what it wrote meanwhile whole; a late
// answer is still taken out, and keys go on.
TEST_F(AutoLine, SilentCallerGetsCp437AtTheDeadline) {
    OpenAs(",auto");
    EXPECT_EQ(ReadFd(caller_, question.size()), question);
    std::string screen;
    for (int i = 0; i < 3000; ++i)
        screen += static_cast<char>(0xB0 + i % 40);
    EXPECT_EQ(PutAll(*line_, screen), screen.size());
    WriteFd(caller_, "ab");
    for (int i = 0; i < 5; ++i)
        host::Poll();
    EXPECT_EQ(line_->Pending(), screen.size());
    EXPECT_EQ(ReadAll(*line_), "");
    timer::AdvanceFakeClock(host::DetectWaitMs);
    EXPECT_EQ(CallerGets(blank.size() + screen.size()), blank + screen);
    std::string keys = ReadAll(*line_);
    EXPECT_EQ(keys, "ab");
    WriteFd(caller_, "\x1b[1;2Rc");
    Eventually([&] { return !(keys += ReadAll(*line_)).empty() && keys.back() == 'c'; });
    EXPECT_EQ(keys, "abc");
    EXPECT_FALSE(line_->Caller().utf8) << "decided at the deadline";
    EXPECT_EQ(host::ConsoleNotice(), "");
}

// The door ends before the caller has answered: what it said still goes out.
TEST_F(AutoLine, ClosingBeforeTheAnswerSendsTheDoorsWords) {
    OpenAs(",auto");
    EXPECT_EQ(ReadFd(caller_, question.size()), question);
    Send(*line_, "bye\xC4");
    line_->Close();
    EXPECT_EQ(ReadFd(caller_, blank.size() + 4), blank + "bye\xC4");
    EXPECT_EQ(host::ConsoleNotice(), "");
}

// With the real clock the wait for a silent caller is a deadline of the
// loop: a turn that would block for good (until the next minute) ends at
// it. A watchdog's wake would end it too, and marks the fault.
TEST_F(SocketLine, AutoWaitForASilentCallerEndsABlockingTurn) {
    OpenAs(",auto");
    EXPECT_EQ(ReadFd(caller_, question.size()), question);
    Send(*line_, "hi");
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> woke{false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> g(m);
        if (!done.wait_for(g, 10s, [&] { return finished; })) {
            woke = true;
            host::Wake();
        }
    });
    unsigned turns = 0;
    while (line_->Pending() > 0 && !woke && turns < 100) {
        host::Wait(-1);
        ++turns;
    }
    {
        std::lock_guard<std::mutex> g(m);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    EXPECT_FALSE(woke) << "the turn blocked past the wait's deadline";
    EXPECT_EQ(ReadFd(caller_, blank.size() + 2), blank + "hi");
    EXPECT_TRUE(line_->Caller().found);
    EXPECT_FALSE(line_->Caller().answered);
    host::SetConsoleNotice({});
}

// A recorded call (DOS_RECORD) under the fake clock: its file, made 0600 in
// the directory the setting names, holds what the caller received as UTF-8
// whatever the line's encoding (the clear's Home included) and the keys as
// input events, timed; it is written once its events have waited a second,
// before the call ends.
class RecordedLine : public AutoLine {
  protected:
    void SetUp() override {
        AutoLine::SetUp();
        char pattern[] = "/tmp/record_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = std::string(pattern) + "/calls";
        setenv("DOS_RECORD", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("DOS_RECORD");
        AutoLine::TearDown();
        std::filesystem::remove_all(dir_.substr(0, dir_.rfind('/')));
    }
    std::vector<std::string> Files() {
        std::vector<std::string> files;
        if (std::filesystem::exists(dir_))
            for (const auto& e : std::filesystem::directory_iterator(dir_))
                files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }
    static std::vector<std::string> Lines(const std::string& path) {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string dir_;
};

TEST_F(RecordedLine, WhatTheCallerGotAndTypedTimedAndWrittenWithinASecond) {
    OpenAs("");
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string name = files[0].substr(files[0].rfind('/') + 1);
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.cast)")))
        << name;
    std::vector<std::string> lines = Lines(files[0]);
    ASSERT_EQ(lines.size(), 1u) << "the header at once";
    EXPECT_TRUE(lines[0].starts_with("{\"version\": 2, \"width\": 80, \"height\": 25, "))
        << lines[0];

    Send(*line_, "\xC4\x10\x1b[2J\"\\");
    Drain(*line_, 1000);
    EXPECT_EQ(ReadFd(caller_, 9), "\xC4\x10\x1b[2J\x1b[H\"\\") << "the caller's own bytes";
    timer::AdvanceFakeClock(1500);
    WriteFd(caller_, "k\x82");
    std::string keys;
    Eventually([&] { return (keys += ReadAll(*line_)).size() >= 2; });
    timer::AdvanceFakeClock(200);
    EXPECT_EQ(PutAll(*line_, "ok"), 2u);
    Drain(*line_, 1000);
    host::Poll();
    EXPECT_EQ(Lines(files[0]).size(), 2u) << "the first event has waited a second";
    timer::AdvanceFakeClock(host::CallRecording::WriteWithinMs);
    host::Poll();
    lines = Lines(files[0]);
    ASSERT_EQ(lines.size(), 4u) << "written within a second, the call still on";
    EXPECT_EQ(lines[1], "[0.000, \"o\", \"\xE2\x94\x80\xE2\x96\xBA\\u001b[2J\\u001b[H\\\"\\\\\"]");
    EXPECT_EQ(lines[2], "[1.500, \"i\", \"k\xC3\xA9\"]");
    EXPECT_EQ(lines[3], "[1.700, \"o\", \"ok\"]");
    line_->Close();
    EXPECT_EQ(Lines(files[0]).size(), 4u);
}

// Each call its own file; a directory that cannot be made loses the
// recording, never the call.
TEST_F(RecordedLine, ANewFilePerCallAndNoneWhereItCannotBeMade) {
    OpenAs("");
    Reopen("");
    EXPECT_EQ(Files().size(), 2u) << "two calls in the same second";
    setenv("DOS_RECORD", (dir_ + "/missing/deeper").c_str(), 1);
    Reopen("");
    Send(*line_, "still here");
    Drain(*line_, 1000);
    EXPECT_EQ(ReadFd(caller_, 10), "still here");
}

TEST(LineNames, BadNamesAreRefusedWithAReason) {
    for (const char* name :
         {"fd:abc", "fd:987", "tcp:nohostport", "/nonexistent/ttyS9", "", "fd:0,auto,utf8"}) {
        std::string error;
        EXPECT_EQ(host::OpenLine(name, error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

// The one reader of line names: what each form says, and a bad one refused
// with what is wrong and what is taken, before anything is opened.
TEST(LineNames, ReadWithoutOpening) {
    using Kind = host::LineName::Kind;
    struct Good {
        const char* name;
        Kind kind;
        const char* base;
        bool telnet, utf8, raw;
    } goods[] = {
        {"stdio", Kind::Stdio, "stdio", false, false, false},
        {"STDIO,Telnet", Kind::Stdio, "STDIO", true, false, false},
        {"fd:3,utf8,raw", Kind::Descriptor, "fd:3", false, true, true},
        {"tcp:127.0.0.1:2323,telnet", Kind::Tcp, "tcp:127.0.0.1:2323", true, false, false},
        {"tcp:[::1]:65535", Kind::Tcp, "tcp:[::1]:65535", false, false, false},
        {"ws:0.0.0.0:8080,utf8", Kind::Ws, "ws:0.0.0.0:8080", false, true, false},
        {"/dev/ttyS0,raw", Kind::Device, "/dev/ttyS0", false, false, true},
        // A comma in a device's own name, where no folder of it is there.
        {"/nonexistent/odd,name", Kind::Device, "/nonexistent/odd,name", false, false, false},
    };
    for (const Good& g : goods) {
        SCOPED_TRACE(g.name);
        host::LineName line;
        std::string error;
        ASSERT_TRUE(host::ReadLineName(g.name, line, error)) << error;
        EXPECT_EQ(line.kind, g.kind);
        EXPECT_EQ(line.base, g.base);
        EXPECT_EQ(line.telnet, g.telnet);
        EXPECT_EQ(line.utf8, g.utf8);
        EXPECT_EQ(line.raw, g.raw);
    }
    host::LineName tcp;
    std::string error;
    ASSERT_TRUE(host::ReadLineName("tcp:localhost:23", tcp, error));
    EXPECT_EQ(tcp.host, "localhost");
    EXPECT_EQ(tcp.port, "23");

    struct Bad {
        const char* name;
        const char* said;
    } bads[] = {
        {"tcp:127.0.0.1:99999", "99999 is no TCP port: expected tcp:HOST:PORT, PORT 1 to 65535"},
        {"tcp:127.0.0.1:0", "0 is no TCP port"},
        {"ws:127.0.0.1:http", "http is no TCP port: expected ws:HOST:PORT"},
        {"tcp:nohostport", "expected tcp:HOST:PORT"},
        {"stdio,telnt", "telnt is no line option: expected telnet, utf8, auto or raw"},
        {"tcp:127.0.0.1:23,utf88,telnet", "utf88 is no line option"},
        {"/dev,telnt", "telnt is no line option"},
        {"fd:x", "expected fd:N"},
        {"", "no host end named: expected a device path, fd:N, stdio"},
        {",telnet", "no host end named"},
        {"stdio,utf8,auto", ",auto finds the encoding per call; leave out ,utf8"},
    };
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.name);
        host::LineName line;
        std::string said;
        EXPECT_FALSE(host::ReadLineName(b.name, line, said));
        EXPECT_NE(said.find(b.said), std::string::npos) << said;
        std::string opened;
        EXPECT_EQ(host::OpenLine(b.name, opened), nullptr);
        EXPECT_EQ(opened, said) << "opening refuses it in the same words";
    }
}

int Connect(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Turns of the loop until a tcp: line has taken its caller: its notice goes.
bool AwaitCallTaken() {
    return Eventually([] {
        host::Poll();
        return host::ConsoleNotice().empty();
    });
}

// Listening, a caller waiting (a ring), answered by the door's first output;
// after the call no other connection is taken.
TEST(TcpLine, ListensRingsAndTheFirstWriteAnswers) {
    int port = FreeTcpPort();
    std::string error;
    auto line = host::OpenLine("tcp:127.0.0.1:" + std::to_string(port), error);
    ASSERT_TRUE(line) << error;
    line->Open();  // only listens
    host::ModemStatus s = line->Status();
    EXPECT_FALSE(s.ring);
    EXPECT_TRUE(s.carrier) << "the call is there to answer";
    int caller = Connect(port);
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(Eventually([&] { return AfterTurn(*line).ring; }));
    EXPECT_TRUE(line->Status().carrier);
    WriteFd(caller, "typed");
    EXPECT_EQ(ReadAll(*line), "") << "nothing is read before the answer";
    EXPECT_TRUE(Drain(*line, 0));

    Send(*line, "hello");
    EXPECT_TRUE(Eventually([&] { return !AfterTurn(*line).ring; }));
    EXPECT_TRUE(line->Status().carrier);
    Drain(*line, 1000);
    EXPECT_EQ(ReadFd(caller, 5), "hello");
    EXPECT_TRUE(Eventually([&] { return ReadAll(*line) == "typed"; }));

    close(caller);
    EXPECT_TRUE(Eventually([&] { return !AfterTurn(*line).carrier; }));
    int second = Connect(port);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(Eventually([&] { return AfterTurn(*line).ring; }));
    Send(*line, "lost");  // no carrier: dropped, and the waiting one is not taken
    EXPECT_FALSE(line->Status().carrier);
    EXPECT_TRUE(line->Status().ring);
    line->Close();  // the waiting one is refused with the busy line
    std::string got;
    char buffer[256];
    pollfd p{second, POLLIN, 0};
    for (ssize_t n = 1; n > 0 && poll(&p, 1, 5000) == 1;) {
        n = read(second, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, size_t(n));
    }
    EXPECT_EQ(got, "All lines are busy. Please call again later.\r\n");
    close(second);
}

// During the call the loop watches for a later caller: the ring ends a wait
// that blocks, and the modem lines show it from then on.
TEST(TcpLine, LaterCallerRingsDuringTheCallAndEndsAWait) {
    int port = FreeTcpPort();
    std::string error;
    auto line = host::OpenLine("tcp:127.0.0.1:" + std::to_string(port), error);
    ASSERT_TRUE(line) << error;
    line->Open();
    Send(*line, "hello");
    int caller = Connect(port);
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(AwaitCallTaken());
    Drain(*line, 1000);
    EXPECT_EQ(ReadFd(caller, 5), "hello");
    EXPECT_FALSE(line->Status().ring);
    int second = Connect(port);
    ASSERT_GE(second, 0);
    unsigned end;
    do
        end = host::Wait(2000);
    while (end == host::EndWake);
    EXPECT_NE(end & host::EndInput, 0u) << "the wait ran to its bound";
    EXPECT_TRUE(line->Status().ring);
    EXPECT_TRUE(line->Status().carrier);
    close(second);
    close(caller);
    line->Close();
}

// The door's first output answers without waiting: the door goes on, the
// sysop's screen says the line waits, and the loop takes the call the moment
// it comes, sending the telnet offer and then what the door said meanwhile.
TEST(TcpLine, AnsweredLineTakesTheCallTheMomentItComes) {
    int port = FreeTcpPort();
    std::string error;
    auto line = host::OpenLine("tcp:127.0.0.1:" + std::to_string(port) + ",telnet", error);
    ASSERT_TRUE(line) << error;
    line->Open();
    EXPECT_EQ(host::ConsoleNotice(), "");
    Send(*line, "x");
    EXPECT_EQ(host::ConsoleNotice(), "Waiting for a call on 127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(line->Status().carrier);
    EXPECT_EQ(line->Pending(), 0u) << "nothing to wait for before the call";
    Send(*line, "y");
    host::Poll();
    EXPECT_FALSE(host::ConsoleNotice().empty());
    int caller = Connect(port);
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(AwaitCallTaken());
    Send(*line, "z");
    Drain(*line, 1000);
    EXPECT_EQ(ReadFd(caller, 9), "\xFF\xFB\x01\xFF\xFB\x03xyz");
    EXPECT_TRUE(line->Status().carrier);
    close(caller);
    EXPECT_TRUE(Eventually([&] {
        host::Poll();
        return !line->Status().carrier;
    }));
}

// As a driver sends: the first put answers, later ones are kept with it
// until the caller comes, and the staging area starts with the call.
TEST(TcpLine, FirstPutAnswersAndWhatFollowsKeepsItsOrder) {
    int port = FreeTcpPort();
    std::string error;
    auto line = host::OpenLine("tcp:127.0.0.1:" + std::to_string(port), error);
    ASSERT_TRUE(line) << error;
    line->Open();
    EXPECT_EQ(PutAll(*line, "ab"), 2u);
    EXPECT_FALSE(host::ConsoleNotice().empty());
    EXPECT_EQ(line->Pending(), 0u) << "nothing to wait for before the call";
    int caller = Connect(port);
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(AwaitCallTaken());
    EXPECT_EQ(PutAll(*line, "cd"), 2u);
    EXPECT_EQ(line->Pending(), 2u);
    Drain(*line, 1000);
    EXPECT_EQ(ReadFd(caller, 4), "abcd");
    close(caller);
    line->Close();
}

// What the door said before its caller came can grow on the wire beyond
// the output buffer (UTF-8 makes three bytes of one): it goes out whole, in
// as many pieces as it takes.
// A tcp: line that finds its caller out: what the door said before the
// caller came waits with the rest for the answer, and leaves as UTF-8.
TEST(TcpLine, AutoHoldsTheEarlyOutputForTheAnswer) {
    timer::UseFakeClock(2024, 1, 1, 12, 0, 0);  // the wait ends only at the answer
    int port = FreeTcpPort();
    std::string error;
    auto line = host::OpenLine("tcp:127.0.0.1:" + std::to_string(port) + ",auto", error);
    ASSERT_TRUE(line) << error;
    line->Open();
    EXPECT_EQ(PutAll(*line, "a\xC4"), 2u);
    EXPECT_FALSE(line->Caller().found) << "nothing to find before the call";
    int caller = Connect(port);
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(Eventually([&] {
        host::Poll();
        return line->Caller().found;
    }));
    EXPECT_EQ(ReadFd(caller, question.size()), question);
    EXPECT_EQ(PutAll(*line, "\x1f"), 1u);
    WriteFd(caller, "\x1b[24;2R");
    EXPECT_TRUE(Drain(*line, 5000));
    EXPECT_EQ(ReadFd(caller, blank.size() + 7), blank + "a\xE2\x94\x80\xE2\x96\xBC");
    EXPECT_TRUE(line->Caller().utf8);
    close(caller);
    line->Close();
    host::SetConsoleNotice({});
    timer::UseRealClock();
}

TEST(TcpLine, EarlyOutputLargerThanTheBufferOnTheWireArrivesWhole) {
    int port = FreeTcpPort();
    std::string error;
    auto line = host::OpenLine("tcp:127.0.0.1:" + std::to_string(port) + ",utf8", error);
    ASSERT_TRUE(line) << error;
    line->Open();
    std::string early(30000, '\xC4');
    Send(*line, early);
    int caller = Connect(port);
    ASSERT_GE(caller, 0);
    std::string want;
    for (size_t i = 0; i < early.size(); ++i)
        want += "\xE2\x94\x80";
    std::string got;
    std::thread reader([&] { got = ReadFd(caller, want.size()); });
    EXPECT_TRUE(AwaitCallTaken());
    EXPECT_TRUE(Drain(*line, 5000));
    reader.join();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    close(caller);
    line->Close();
}

// Dropping DTR while the line waits for its caller hangs up: the carrier is
// gone at once and no later connection is taken.
TEST(TcpLine, HangUpWhileWaitingEndsTheWait) {
    int port = FreeTcpPort();
    std::string error;
    auto line = host::OpenLine("tcp:127.0.0.1:" + std::to_string(port), error);
    ASSERT_TRUE(line) << error;
    line->SetDtr(false);  // before the door has said anything: still listening
    line->SetDtr(true);
    EXPECT_TRUE(line->Status().carrier);
    Send(*line, "x");
    line->SetDtr(false);
    EXPECT_EQ(host::ConsoleNotice(), "");
    EXPECT_FALSE(line->Status().carrier);
    EXPECT_EQ(Connect(port), -1) << "nobody listens any more";
    line->Close();
}

// A line closed while it waits takes its notice away.
TEST(TcpLine, ClosedWhileWaitingLeavesNoNotice) {
    int port = FreeTcpPort();
    std::string error;
    auto line = host::OpenLine("tcp:127.0.0.1:" + std::to_string(port), error);
    ASSERT_TRUE(line) << error;
    Send(*line, "x");
    EXPECT_FALSE(host::ConsoleNotice().empty());
    line->Close();
    EXPECT_EQ(host::ConsoleNotice(), "");
}

class PtyLine : public testing::Test {
  protected:
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
        std::string error;
        line_ = host::OpenLine(path_ + ",raw", error);
        ASSERT_TRUE(line_) << error;
    }
    void TearDown() override {
        line_.reset();
        if (master_ >= 0) close(master_);
        close(slave_);
    }
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::shared_ptr<host::Line> line_;
};

TEST_F(PtyLine, RawBytesAndCarrierWhileTheOtherEndIsOpen) {
    Send(*line_, std::string("a\nb\x03\xFF", 5));
    Drain(*line_, 1000);
    EXPECT_EQ(ReadFd(master_, 5), std::string("a\nb\x03\xFF", 5));
    WriteFd(master_, std::string("x\r\x11\x13\x7f", 5));
    std::string got;
    Eventually([&] { return (got += ReadAll(*line_)).size() >= 5; });
    EXPECT_EQ(got, std::string("x\r\x11\x13\x7f", 5));
    host::ModemStatus s = line_->Status();
    EXPECT_TRUE(s.carrier);
    EXPECT_TRUE(s.cts);
    EXPECT_TRUE(s.dsr);
    close(master_);
    master_ = -1;
    EXPECT_TRUE(Eventually([&] { return !AfterTurn(*line_).carrier; }));
}

TEST_F(PtyLine, SpeedAndFormatBecomeTermiosSettings) {
    line_->Apply({2400, 7, 'E', 2});
    termios t;
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    // A pty keeps 8 data bits without parity whatever it is told; speed and
    // stop bits it does take.
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_cflag & HUPCL);
    line_->Apply({115200, 8, 'N', 1});
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_FALSE(t.c_cflag & CSTOPB);
}

// What a descriptor was like before a line used it, and after.
struct FoundState {
    int flags = -1;
    bool socket = false;
    bool tty = false;
    termios settings{};
};

FoundState StateOf(int fd) {
    FoundState s;
    s.flags = fcntl(fd, F_GETFL);
    struct stat st;
    s.socket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    s.tty = tcgetattr(fd, &s.settings) == 0;
    return s;
}

bool SameState(const FoundState& a, const FoundState& b) {
    const termios &x = a.settings, &y = b.settings;
    return a.flags == b.flags && a.tty == b.tty &&
           (!a.tty || (x.c_iflag == y.c_iflag && x.c_oflag == y.c_oflag && x.c_cflag == y.c_cflag &&
                       x.c_lflag == y.c_lflag && std::memcmp(x.c_cc, y.c_cc, sizeof x.c_cc) == 0 &&
                       cfgetospeed(&x) == cfgetospeed(&y)));
}

size_t OpenDescriptors() {
    size_t n = 0;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// Each kind gives back what it found: a descriptor the door was given stays
// open with its flags and a tty's settings, and what the line opened itself
// is closed (a tcp: call's connection already when the call ends). While in
// use a tty is raw; a modem line also loses HUPCL, the sysop's own terminal
// (standard I/O) keeps it.
TEST(LineKinds, EachKindGivesBackWhatItFound) {
    struct Given {
        std::string name;
        std::vector<int> watched;  // the descriptors whose state must come back
        bool modemLine = false;
        bool given = true;  // the watched ones are the line's own (else the test's on its device)
    };
    struct Kind {
        const char* kind;
        std::function<Given()> setUp;
        // The call itself, where the kind needs a caller; fdsBefore counts
        // the test's descriptors before the line opened.
        std::function<void(host::Line&, size_t fdsBefore)> call;
    };
    int master = -1, slave = -1, sv[2] = {-1, -1}, in[2] = {-1, -1}, out[2] = {-1, -1};
    int savedIn = -1, savedOut = -1;
    auto redirect = [&](int readFd, int writeFd) {
        savedIn = dup(0);
        savedOut = dup(1);
        dup2(readFd, 0);
        dup2(writeFd, 1);
    };
    auto openPty = [&] {
        char name[128];
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios t;
        tcgetattr(slave, &t);
        t.c_cflag |= HUPCL;
        tcsetattr(slave, TCSANOW, &t);
        return std::string(name);
    };
    int port = FreeTcpPort();
    const Kind kinds[] = {
        {"socket as fd:N",
         [&] {
             EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
             return Given{"fd:" + std::to_string(sv[0]), {sv[0]}};
         },
         nullptr},
        {"tty as fd:N",
         [&] {
             openPty();
             return Given{"fd:" + std::to_string(slave), {slave}, true};
         },
         nullptr},
        {"device path",
         [&] {
             std::string path = openPty();
             return Given{path, {slave}, true, false};
         },
         nullptr},
        {"stdio on a tty",
         [&] {
             openPty();
             redirect(slave, slave);  // one open terminal on both, as a login's
             return Given{"stdio", {0, 1}};
         },
         nullptr},
        {"stdio on pipes",
         [&] {
             EXPECT_EQ(pipe(in), 0);
             EXPECT_EQ(pipe(out), 0);
             redirect(in[0], out[1]);
             return Given{"stdio", {0, 1}};
         },
         nullptr},
        {"tcp",
         [&] {
             return Given{"tcp:127.0.0.1:" + std::to_string(port), {}};
         },
         [&](host::Line& line, size_t fdsBefore) {
             int caller = Connect(port);
             ASSERT_GE(caller, 0);
             Send(line, "hello");  // answers, and takes the caller
             EXPECT_EQ(ReadFd(caller, 5), "hello");
             EXPECT_EQ(OpenDescriptors(), fdsBefore + 3) << "listening, the call, the caller";
             close(caller);
             EXPECT_TRUE(Eventually([&] { return !AfterTurn(line).carrier; }));
             EXPECT_EQ(OpenDescriptors(), fdsBefore + 1) << "the call's connection is closed";
         }},
    };
    host::MakeWake();  // the loop's own descriptor is not the line's
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        Given given = k.setUp();
        size_t fdsBefore = OpenDescriptors();
        std::vector<FoundState> before, during, after;
        for (int fd : given.watched)
            before.push_back(StateOf(fd));
        std::string error;
        auto line = host::OpenLine(given.name, error);
        bool opened = line != nullptr;
        for (int fd : given.watched)
            during.push_back(StateOf(fd));
        if (line && k.call) k.call(*line, fdsBefore);
        if (line) line->Close();
        line.reset();
        for (int fd : given.watched)
            after.push_back(StateOf(fd));
        size_t fdsAfter = OpenDescriptors();
        // Standard I/O back to the test's before anything is reported.
        if (savedIn >= 0) {
            dup2(savedIn, 0);
            dup2(savedOut, 1);
            close(savedIn);
            close(savedOut);
            savedIn = savedOut = -1;
        }
        ASSERT_TRUE(opened) << error;
        EXPECT_EQ(fdsAfter, fdsBefore) << "what the line opened is closed, nothing else";
        for (size_t i = 0; i < given.watched.size(); ++i) {
            SCOPED_TRACE("descriptor " + std::to_string(given.watched[i]));
            EXPECT_GE(after[i].flags, 0) << "left open";
            EXPECT_TRUE(SameState(before[i], after[i])) << "given back as found";
            if (given.given && !during[i].socket) {
                EXPECT_TRUE(during[i].flags & O_NONBLOCK);
            }
            if (!during[i].tty) continue;
            EXPECT_FALSE(during[i].settings.c_lflag & ICANON) << "raw";
            EXPECT_EQ((during[i].settings.c_cflag & HUPCL) != 0, !given.modemLine);
        }
        for (int* fd : {&master, &slave, &sv[0], &sv[1], &in[0], &in[1], &out[0], &out[1]}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    }
}

TEST(ComLines, PortTakesItsHostEndFromTheEnvironmentOnce) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    setenv("DOS_COM3", ("fd:" + std::to_string(sv[0])).c_str(), 1);
    unsetenv("DOS_COM4");
    host::CloseComLines();
    auto line = host::ComLine(3);
    ASSERT_TRUE(line);
    EXPECT_EQ(host::ComLine(3), line);
    EXPECT_EQ(host::ComLine(4), nullptr);
    EXPECT_EQ(host::ComLine(9), nullptr);
    Send(*line, "queued");
    host::CloseComLines();  // sends what was buffered
    EXPECT_EQ(ReadFd(sv[1], 6), "queued");
    unsetenv("DOS_COM3");
    EXPECT_EQ(host::ComLine(3), nullptr);
    host::CloseComLines();
    close(sv[0]);
    close(sv[1]);
}

// --- ws: lines ----------------------------------------------------------------

// A browser's opening, and a client's masked frame of the payload.
const std::string WsUpgrade =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

std::string ClientFrame(uint8_t opcode, std::string_view payload) {
    std::string f(1, char(0x80 | opcode));
    if (payload.size() < 126) {
        f += char(0x80 | payload.size());
    } else {
        f += char(0x80 | 126);
        f += char(payload.size() >> 8);
        f += char(payload.size() & 0xFF);
    }
    const char mask[4] = {0x5A, 0x11, 0x7E, 0x03};
    f.append(mask, 4);
    for (size_t i = 0; i < payload.size(); ++i)
        f += char(payload[i] ^ mask[i % 4]);
    return f;
}

// Turns of the loop while the peer reads, until want bytes have come (or
// the text), or the peer's end closes.
std::string PeerReads(int fd, size_t want, std::string_view until = {}) {
    std::string s;
    Eventually([&] {
        host::Poll();
        char buf[4096];
        ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (r > 0) s.append(buf, static_cast<size_t>(r));
        return r == 0 || s.size() >= want || (!until.empty() && s.find(until) != std::string::npos);
    });
    return s;
}

// A line answered and its caller upgraded: the peer's socket.
int UpgradedCaller(host::Line& line, int port) {
    line.Open();
    Send(line, "hi");
    int caller = Connect(port);
    if (caller < 0) return -1;
    if (!AwaitCallTaken()) return -1;
    WriteFd(caller, WsUpgrade);
    std::string reply = PeerReads(caller, 1 << 20, "\x82\x02hi");
    if (reply.find("101 Switching Protocols") == std::string::npos ||
        reply.find("\x82\x02hi") == std::string::npos) {
        ADD_FAILURE() << "the upgrade and the door's first words: " << reply;
        close(caller);
        return -1;
    }
    return caller;
}

// A message larger than a read of the line reaches the device whole, in
// order, although the socket has nothing more to say after it.
TEST(WsLine, MessageBeyondOneReadReachesTheDeviceWhole) {
    int port = FreeTcpPort();
    std::string error;
    auto line = host::OpenLine("ws:127.0.0.1:" + std::to_string(port), error);
    ASSERT_TRUE(line) << error;
    int caller = UpgradedCaller(*line, port);
    ASSERT_GE(caller, 0);
    std::string paste;
    for (int i = 0; paste.size() < 20000; ++i)
        paste += std::to_string(i) + " ";
    WriteFd(caller, ClientFrame(2, paste.substr(0, 10000)) + ClientFrame(1, paste.substr(10000)));
    std::string got;
    EXPECT_TRUE(Eventually([&] {
        got += ReadAll(*line);
        return got.size() >= paste.size();
    }));
    EXPECT_EQ(got, paste);
    close(caller);
    line->Close();
}

// The door's bytes go in binary frames; its hang-up sends a close frame
// before the connection ends. A later caller meanwhile is refused at once.
TEST(WsLine, LaterCallerIsRefusedAndTheHangUpSendsAClose) {
    int port = FreeTcpPort();
    std::string error;
    auto line = host::OpenLine("ws:127.0.0.1:" + std::to_string(port), error);
    ASSERT_TRUE(line) << error;
    int caller = UpgradedCaller(*line, port);
    ASSERT_GE(caller, 0);
    Send(*line, "\xB0\xB1 text");
    Drain(*line, 1000);
    EXPECT_EQ(PeerReads(caller, 9), "\x82\x07\xB0\xB1 text");

    int later = Connect(port);
    ASSERT_GE(later, 0);
    WriteFd(later, WsUpgrade);
    std::string refused = PeerReads(later, 1 << 20);
    EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
    EXPECT_FALSE(line->Status().ring);
    EXPECT_TRUE(line->Status().carrier);
    close(later);

    line->SetDtr(false);
    std::string end = PeerReads(caller, 1 << 20);
    ASSERT_GE(end.size(), 2u);
    EXPECT_EQ(uint8_t(end[0]), 0x88) << "a close frame";
    EXPECT_FALSE(line->Status().carrier);
    close(caller);
    line->Close();
}

}  // namespace
