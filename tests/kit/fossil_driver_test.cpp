// The FOSSIL driver calls: registers given to INT 14h, the line codes, the
// hang-up sequence on a fake clock, the ring peek and the missing driver.
#include "kit/drivers/fossil_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"
#include "tests/kit/fossil_driver_fake.h"
#include "tests/support/test_support.h"

namespace {

// Row counts from 0. A row takes 160 bytes, 80 cells of a character and its attribute, so cells[2
// * x] reads the characters alone. Trailing blanks are cut, which makes a blank row compare equal
// to "".
std::string ScreenRow(int row) {
    const uint8_t* cells = crt::VideoMemory() + row * 160;
    std::string text;
    for (int x = 0; x < crt::Columns; ++x)
        text.push_back(static_cast<char>(cells[2 * x]));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

class FossilDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bus::Reset();
        dos::Reset();
        crt::Reset();
        // The halt hook turns the end of the program into a ProgramEnded exception, so a test can
        // catch it and read the exit code.
        dos::SetHaltHook(ThrowProgramEnded);
        timer::UseFakeClock(2026, 3, 7, 12, 0, 0);
        FakeFossil::Install();
    }
    void TearDown() override { bus::Reset(); }
};

TEST_F(FossilDriverTest, EveryCallClearsTheBlockAndPassesThePortLessOne) {
    // Junk in the shared register block would show up in the recorded calls if the driver didn't
    // clear it first. The second call also has the leftovers of the first to clear.
    FossilRegisters.bx = 0x1234;
    FossilRegisters.cx = 0x5678;
    FossilRegisters.es = 0x9ABC;
    FossilRegisters.flags = 0x0202;
    FossilSendChar(3, 'x');
    FossilCarrier(1);
    ASSERT_EQ(FakeFossil::calls.size(), 2u);
    const bus::Registers& send = FakeFossil::calls[0].regs;
    // AH is function 01h and AL is 'x' (78h). Port 3 goes out as DX 2.
    EXPECT_EQ(send.ax, 0x0178);
    EXPECT_EQ(send.dx, 2);
    // The OR is 0 only if each of these registers is 0.
    EXPECT_EQ(send.bx | send.cx | send.bp | send.si | send.di | send.ds | send.es | send.flags, 0);
    const bus::Registers& status = FakeFossil::calls[1].regs;
    EXPECT_EQ(status.ax, 0x0300);
    EXPECT_EQ(status.dx, 0);
}

// Coming back from FossilActivate is part of the check: with no driver it ends the program, which
// would throw here.
TEST_F(FossilDriverTest, ActivateWithADriverGoesOn) {
    FossilActivate(2);
    ASSERT_EQ(FakeFossil::calls.size(), 1u);
    EXPECT_EQ(FakeFossil::calls[0].regs.ax, 0x0400);
    EXPECT_EQ(FakeFossil::calls[0].regs.bx, 0);
    EXPECT_EQ(FakeFossil::calls[0].regs.dx, 1);
}

void ExpectNoDriverScreen() {
    std::string banner = ScreenRow(0);
    // rfind with position 0 is a prefix test, so the rest of the banner is left open as long as
    // the row stays within 76 columns, the width of the rule below it.
    EXPECT_EQ(banner.rfind("Veldan BBS System v1.0 ", 0), 0u) << banner;
    EXPECT_LE(banner.size(), 76u);
    EXPECT_EQ(ScreenRow(1), std::string(76, '\xC4'));
    EXPECT_EQ(ScreenRow(2), "\xFE BBS closed with errors.");
    EXPECT_EQ(ScreenRow(3), "\xFE Fossil driver is not loaded.");
    EXPECT_EQ(ScreenRow(4), "");
    EXPECT_EQ(crt::ScreenRows(), 25);
}

// In the first case a handler is still on INT 14h but gives no driver's answer; in the second the
// vector is empty. Both must end in the same way.
TEST_F(FossilDriverTest, NoDriverAnsweringEndsWithTheScreenAndCodeOne) {
    struct Case {
        const char* what;
        bool installed;
    };
    for (Case c :
         {Case{"driver that does not know 04h", true}, Case{"nothing on INT 14h", false}}) {
        SCOPED_TRACE(c.what);
        // The case before leaves its closing screen behind, which would let this one pass without
        // drawing anything.
        crt::Reset();
        FakeFossil::Install();
        FakeFossil::present = false;
        if (!c.installed) bus::SetSoftInt(0x14, nullptr);
        // This text lands where the banner belongs, so the screen matches only if it is cleared
        // before the closing lines are written.
        crt::Write("left over from before");
        try {
            FossilActivate(1);
            FAIL() << "FossilActivate returned";
        } catch (const ProgramEnded& e) {
            EXPECT_EQ(e.code, 1);
        }
        ExpectNoDriverScreen();
        EXPECT_EQ(FakeFossil::sent, "");
    }
}

struct LineCase {
    int32_t rate;
    uint8_t dataBits;
    char parity;
    uint8_t stopBits;
    uint8_t code;
};

TEST_F(FossilDriverTest, LineCodeTable) {
    // The code packs the rate in bits 7-5, the parity in bits 4-3, two stop bits as bit 2 and the
    // data bits less five in bits 1-0. 2400 7E1 is 101 11 0 10, or BAh; 1200 5O2 is 100 01 1 00,
    // or 8Ch. Values outside the table fall back to zero bits: 19200 gives rate 000, nine or four
    // data bits give 00, three stop bits leave bit 2 clear, and parity 'M' or 'S' counts as none.
    const LineCase cases[] = {
        {150, 8, 'N', 1, 0x23},    {300, 8, 'N', 1, 0x43},  {600, 8, 'N', 1, 0x63},
        {1200, 8, 'N', 1, 0x83},   {2400, 8, 'N', 1, 0xA3}, {4800, 8, 'N', 1, 0xC3},
        {9600, 8, 'N', 1, 0xE3},   {100, 8, 'N', 1, 0x03},  {19200, 8, 'N', 1, 0x03},
        {115200, 8, 'N', 1, 0x03}, {2400, 7, 'E', 1, 0xBA}, {2400, 7, 'e', 1, 0xBA},
        {1200, 5, 'O', 2, 0x8C},   {1200, 6, 'o', 1, 0x89}, {9600, 9, 'N', 1, 0xE0},
        {9600, 4, 'N', 3, 0xE0},   {2400, 8, 'M', 1, 0xA3}, {2400, 8, 'S', 2, 0xA7},
        {2400, 8, 'n', 1, 0xA3},
    };
    for (const LineCase& c : cases) {
        // The casts matter: a uint8_t streamed as it is would print as a character.
        SCOPED_TRACE(testing::Message()
                     << c.rate << " " << int(c.dataBits) << c.parity << int(c.stopBits));
        // Emptying the list makes calls[0] belong to this case.
        FakeFossil::calls.clear();
        FossilSetLine(4, c.rate, c.dataBits, c.parity, c.stopBits);
        ASSERT_EQ(FakeFossil::calls.size(), 1u);
        EXPECT_EQ(FakeFossil::calls[0].regs.ah(), 0x00);
        EXPECT_EQ(FakeFossil::calls[0].regs.al(), c.code);
        EXPECT_EQ(FakeFossil::calls[0].regs.dx, 3);
    }
}

TEST_F(FossilDriverTest, RateZeroMakesNoCall) {
    FossilSetLine(1, 0, 8, 'N', 1);
    EXPECT_TRUE(FakeFossil::calls.empty());
}

TEST_F(FossilDriverTest, HangUpOnAModemThatKeepsCarrierTriesThreeTimes) {
    uint64_t start = timer::Milliseconds();
    EXPECT_FALSE(FossilHangUp(1));
    uint64_t end = timer::Milliseconds();

    EXPECT_EQ(FakeFossil::sent, "+++ATH0\r\n+++ATH0\r\n+++ATH0\r\n");
    // Three rounds with two pauses of 3000 ms make 18000, and the DTR pulse adds 600. The time
    // passes on the fake clock only.
    EXPECT_GE(end - start, 18600u);
    std::vector<uint8_t> f = FakeFossil::Functions();
    ASSERT_GE(f.size(), 3u);
    // The hang-up starts by lowering DTR (AL 0) and raising it again (AL 1) at least 600 ms later,
    // then asks for the carrier before it sends anything.
    EXPECT_EQ(f[0], 0x06);
    EXPECT_EQ(FakeFossil::calls[0].regs.al(), 0);
    EXPECT_EQ(f[1], 0x06);
    EXPECT_EQ(FakeFossil::calls[1].regs.al(), 1);
    EXPECT_GE(FakeFossil::calls[1].atMs - FakeFossil::calls[0].atMs, 600u);
    EXPECT_EQ(f[2], 0x03);
    // Between "+++" and "ATH0" and after "ATH0" the modem gets three seconds.
    std::vector<uint64_t> sendTimes;
    for (const auto& c : FakeFossil::calls)
        if (c.regs.ah() == 0x01) sendTimes.push_back(c.atMs);
    // "+++ATH0\r\n" is nine characters, so three rounds make 27 sends. Index 2 is the last '+', 3
    // the 'A', 8 the LF and 9 the first '+' of round two.
    ASSERT_EQ(sendTimes.size(), 27u);
    EXPECT_GE(sendTimes[3] - sendTimes[2], 3000u);  // last '+' to 'A'
    EXPECT_GE(sendTimes[9] - sendTimes[8], 3000u);  // LF to the next '+'
    EXPECT_EQ(f.back(), 0x03);
}

TEST_F(FossilDriverTest, ModemThatDropsOnTheDtrPulseGetsNoModemCommands) {
    FakeFossil::dropCarrierOnDtr = true;
    uint64_t start = timer::Milliseconds();
    EXPECT_TRUE(FossilHangUp(2));
    EXPECT_EQ(FakeFossil::sent, "");
    // Less than one modem pause has passed, so the early carrier check skips the waits as well as
    // the commands.
    EXPECT_LT(timer::Milliseconds() - start, 3000u);
    std::vector<uint8_t> expected = {0x06, 0x06, 0x03, 0x03};
    EXPECT_EQ(FakeFossil::Functions(), expected);
}

// Kept at namespace scope because the handler that wraps it is given nothing but the registers.
bus::SoftIntHandler fakeAnswer = nullptr;

// The modem goes on hook once it has the first "ATH0" line.
void DropCarrierAfterFirstAth(bus::Registers& r) {
    // The fake answers first, so that its sent text already holds the character of this very call
    // when it is searched.
    fakeAnswer(r);
    if (FakeFossil::sent.find("ATH0\r\n") != std::string::npos) FakeFossil::carrier = false;
}

TEST_F(FossilDriverTest, HangUpEndsTheRepeatsWhenTheModemObeys) {
    // The fake's handler has to be fetched before it is replaced; afterwards GetSoftInt would give
    // the wrapper, which would then call itself.
    fakeAnswer = bus::GetSoftInt(0x14);
    bus::SetSoftInt(0x14, DropCarrierAfterFirstAth);
    EXPECT_TRUE(FossilHangUp(1));
    EXPECT_EQ(FakeFossil::sent, "+++ATH0\r\n");
}

TEST_F(FossilDriverTest, RingIsACarriageReturnWaitingAndStaysWaiting) {
    EXPECT_FALSE(FossilRing(1));
    FakeFossil::CallerTypes("R");
    EXPECT_FALSE(FossilRing(1));
    EXPECT_TRUE(FossilCharReady(1));
    // The 'R' has to go, or it would still be the character at the front and hide the carriage
    // return from the peek.
    FakeFossil::keys.clear();
    FakeFossil::CallerTypes("\r");
    EXPECT_TRUE(FossilRing(1));
    EXPECT_TRUE(FossilCharReady(1));
    EXPECT_EQ(FossilGetChar(1), 13);
    EXPECT_FALSE(FossilCharReady(1));
    // Only the peek (0Ch) and the read (02h) may appear. FossilRing must not read the character,
    // since the caller of the driver still fetches it.
    for (uint8_t f : FakeFossil::Functions())
        EXPECT_TRUE(f == 0x0C || f == 0x02);
}

// An empty buffer is told by the whole AX being FFFFh. A test of the low byte alone would take a
// waiting FFh for nothing.
TEST_F(FossilDriverTest, ByteFFWaitingIsStillACharacter) {
    FakeFossil::CallerTypes("\xFF");
    EXPECT_TRUE(FossilCharReady(1));
    EXPECT_EQ(FossilGetChar(1), 0xFF);
}

TEST_F(FossilDriverTest, TextsGoOutOneCallPerCharacter) {
    std::string longText(255, '\x01');
    // Each byte value from 1 to 255 occurs once, so control codes and high characters are covered
    // and a value names its position: call i must carry i + 1.
    for (int i = 0; i < 255; ++i)
        longText[i] = static_cast<char>(i + 1);
    FossilRegisters.bx = 0x1234;
    FossilRegisters.es = 0x9ABC;
    FossilSendText(2, longText);
    EXPECT_EQ(FakeFossil::sent, longText);
    ASSERT_EQ(FakeFossil::calls.size(), 255u);
    for (size_t i = 0; i < 255; ++i) {
        const bus::Registers& r = FakeFossil::calls[i].regs;
        EXPECT_EQ(r.ax, 0x0100 | (i + 1)) << i;
        EXPECT_EQ(r.dx, 1) << i;
        EXPECT_EQ(r.bx | r.cx | r.bp | r.si | r.di | r.ds | r.es | r.flags, 0) << i;
    }

    // Installing the fake again empties its sent text, so each line is compared by itself.
    FakeFossil::Install();
    FossilSendLine(1, "");
    EXPECT_EQ(FakeFossil::sent, "\r\n");
    FakeFossil::Install();
    FossilSendLine(1, "hi");
    EXPECT_EQ(FakeFossil::sent, "hi\r\n");
}

TEST_F(FossilDriverTest, CarrierIsBitSevenOfTheStatus) {
    EXPECT_TRUE(FossilCarrier(1));
    FakeFossil::carrier = false;
    EXPECT_FALSE(FossilCarrier(1));
}

TEST_F(FossilDriverTest, FlushAndDtrCalls) {
    FossilFlushOutput(1);
    FossilSetDtr(1, true);
    FossilSetDtr(1, false);
    EXPECT_EQ(FakeFossil::flushes, 1);
    std::vector<uint8_t> expected = {0x08, 0x06, 0x06};
    EXPECT_EQ(FakeFossil::Functions(), expected);
    EXPECT_EQ(FakeFossil::calls[1].regs.al(), 1);
    EXPECT_EQ(FakeFossil::calls[2].regs.al(), 0);
}

}  // namespace
