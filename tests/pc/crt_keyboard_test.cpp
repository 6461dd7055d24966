// The console's keyboard queue, line input with its editing and echo, the
// speaker state and delays.
#include <gtest/gtest.h>

#include <string>

#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/host/loop.h"
#include "pc/timer/timer.h"
#include "tests/support/test_support.h"

namespace {

class CrtKeyboardTest : public testing::Test {
  protected:
    void SetUp() override {
        dos::Reset();
        crt::Reset();
        timer::UseFakeClock(2024, 1, 1, 12, 0, 0);
    }
    void TearDown() override {
        crt::Reset();
        dos::Reset();
    }
};

TEST_F(CrtKeyboardTest, KeysComeInOrderWithExtendedKeysAsZeroAndScanCode) {
    EXPECT_FALSE(crt::KeyPressed());
    crt::PushKeys(std::string("a\0;\r", 4));
    std::string got;
    while (crt::KeyPressed())
        got += crt::ReadKey();
    EXPECT_EQ(got, std::string("a\0;\r", 4));
}

TEST_F(CrtKeyboardTest, ReadKeyWithNoKeyToComeEndsTheProgramInsteadOfSpinning) {
    try {
        crt::ReadKey();
        FAIL() << "ReadKey returned without a key";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.code, dos::ErrShortRead);
    }
}

TEST_F(CrtKeyboardTest, ReadLnEditsAndEchoes) {
    struct Case {
        std::string keys;
        size_t max;
        std::string line, row;
    };
    const Case cases[] = {
        {"abc\r", 80, "abc", "abc"},
        {"ab\bc\r", 80, "ac", "ac"},
        {"\b\ba\r", 80, "a", "a"},
        {"abcdef\r", 3, "abc", "abc"},
        {"abcd\bX\r", 3, "abX", "abX"},
        {std::string("a\0Hb\r", 5), 80, "ab", "ab"},  // an extended key does nothing
        {"\r", 80, "", ""},
    };
    for (const auto& c : cases) {
        crt::Reset();
        crt::PushKeys(c.keys);
        EXPECT_EQ(crt::ReadLn(c.max), c.line);
        EXPECT_EQ(crt::RowText(1), c.row);
        EXPECT_EQ(crt::WhereX(), 1);
        EXPECT_EQ(crt::WhereY(), 2);
    }
}

TEST_F(CrtKeyboardTest, SpeakerAndDelay) {
    EXPECT_EQ(crt::SoundFrequency(), 0u);
    unsigned bells = crt::BellCount();
    crt::Sound(100);
    crt::Sound(100);
    EXPECT_EQ(crt::SoundFrequency(), 100u);
    EXPECT_EQ(crt::BellCount(), bells + 1);
    crt::NoSound();
    EXPECT_EQ(crt::SoundFrequency(), 0u);
    uint64_t start = timer::Milliseconds();
    crt::Delay(250);
    EXPECT_EQ(timer::Milliseconds(), start + 250);
}

int SoonDeadline() {
    return 5;
}
int MinuteDeadline() {
    return timer::MsToNextMinute();
}

// On the real clock: a key poll never gives the time away, since the program
// may still hold input of its own; it goes only when the program says so,
// and not while a key waits.
TEST(CrtTimeSliceTest, OnlyAReleaseWithNoKeyWaitingBlocks) {
    dos::Reset();
    crt::Reset();
    ASSERT_TRUE(host::IdleBlocking());
    host::SetDeadlineHook(SoonDeadline);
    unsigned long blocked = host::BlockedTurns();
    EXPECT_FALSE(crt::KeyPressed());
    crt::Write("output");
    EXPECT_FALSE(crt::KeyPressed());
    EXPECT_FALSE(crt::KeyPressed());
    EXPECT_EQ(host::BlockedTurns(), blocked);
    crt::ReleaseTimeSlice();
    EXPECT_EQ(host::BlockedTurns(), blocked + 1);
    crt::PushKeys("k");
    crt::ReleaseTimeSlice();
    EXPECT_EQ(host::BlockedTurns(), blocked + 1);
    EXPECT_EQ(crt::ReadKey(), 'k');
    host::SetDeadlineHook(MinuteDeadline);
    crt::Reset();
}

}  // namespace
