// The kit's polling loops give the host their time only when neither side has
// anything left: the real FOSSIL driver and the kit's own UART driver over an
// in-memory line, on the real clock, so that the loop's waits would block.
// What the caller typed is all in before the loop starts; the moment a wait
// would block, the local screen must already show all of it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/dialogue/line_input.h"
#include "kit/drivers/com_port.h"
#include "kit/drivers/uart_driver.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/screen/local_ansi.h"
#include "kit/sysop/line_chat.h"
#include "kit/sysop/split_chat.h"
#include "kit/wait/key_wait.h"
#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/fossil/fossil.h"
#include "pc/host/loop.h"
#include "pc/timer/timer.h"
#include "pc/uart/uart.h"
#include "tests/doubles/line_fake.h"
#include "tests/support/kit_test.h"

namespace {

constexpr uint8_t DriverFossil = 1;
constexpr uint8_t DriverUart = 2;
constexpr int Stalled = -2;

// The loop's deadline hook runs only when a turn is about to block: it notes
// the screen then, and the sysop's ESC ends a chat. Nothing really blocks.
struct BlockWatch {
    int blocks = 0;
    std::string screenAtFirst;
};
BlockWatch watch;

// The rows that show something, each with its number.
std::string ScreenText() {
    std::string text;
    for (int row = 1; row <= crt::ScreenRows(); ++row)
        if (!crt::RowText(row).empty())
            text += std::to_string(row) + ": " + crt::RowText(row) + "\n";
    return text;
}

int AboutToBlock() {
    if (watch.blocks++ == 0) {
        watch.screenAtFirst = ScreenText();
        crt::PushKeys("\x1b");
    }
    // A loop that only waits from here on ends the test at once.
    if (watch.blocks > 1000) throw ProgramEnded{Stalled};
    return 0;
}

int MinuteDeadline() {
    return timer::MsToNextMinute();
}

struct Loop {
    const char* name;
    std::function<void()> run;
};

class IdleWaitBase : public KitTest {
  protected:
    void Start(uint8_t driver) {
        timer::UseRealClock();
        watch = BlockWatch{};
        host::SetDeadlineHook(AboutToBlock);
        line = std::make_shared<host::FakeLine>();
        AllocKitMemory();
        ResetLocalAnsi();
        BbsConfig.ComDriver = driver;
        BbsConfig.ComPort = 1;
        BbsConfig.ComSpeed = 38400;
        BbsConfig.DataBits = 8;
        BbsConfig.Parity = 'N';
        BbsConfig.StopBits = 1;
        if (driver == DriverFossil)
            fossil::Install(0, line);
        else
            uart::Attach(UartPortTable[1].Base, UartPortTable[1].Irq, line, 0x03);
        BbsConfig.SystemDir = fixture::BbsTree::SystemDirPath;
        BbsConfig.DataDir = fixture::BbsTree::DataDirPath;
        BbsConfig.LanguageTextDirs[0] = fixture::BbsTree::TextDir;
        BbsConfig.Lines25 = 1;
        DoorInfo.Emulation = "ANS";
        DoorInfo.UserLines = 24;
        DoorInfo.Node = 1;
        DoorInfo.Language = 1;
        DoorInfo.LogonTime = ClockText();
        DoorState().TimeAllowed = 3600;
        DoorState().ScreenLines = 25;
        DoorState().CarrierWatch = 1;
        crt::TextMode(3);
        ComOpen();
    }
    void TearDown() override {
        host::SetDeadlineHook(MinuteDeadline);
        KitTest::TearDown();
        line.reset();
    }
    std::shared_ptr<host::FakeLine> line;
};

class IdleWaitTest : public IdleWaitBase, public testing::WithParamInterface<uint8_t> {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        Start(GetParam());
    }
};

// Keys a chat drops or that change nothing on the screen (a control code, a
// backspace at the line's start, a line end) come between those it shows.
TEST_P(IdleWaitTest, ChatsTakeEveryWaitingKeyBeforeTheyWait) {
    const Loop loops[] = {
        {"split-screen chat", [] { SplitChat(); }},
        {"line chat", [] { LineChat(1); }},
    };
    for (const Loop& loop : loops) {
        watch = BlockWatch{};
        crt::ClrScr();
        line->PushInput("\bhi\x01\x01 th\rere\x02 you\r\x01go");
        std::optional<int> end = EndCode(loop.run);
        EXPECT_EQ(end, std::nullopt) << loop.name;
        EXPECT_EQ(line->InputLeft(), 0u) << loop.name;
        ASSERT_GE(watch.blocks, 1) << loop.name << ": the chat never waited for the sysop";
        for (const char* shown : {"hi th", "ere you", "go"})
            EXPECT_NE(watch.screenAtFirst.find(shown), std::string::npos)
                << loop.name << ": waited before \"" << shown << "\" was taken\n"
                << watch.screenAtFirst;
        line->TakeOutput();
    }
}

// The key wait under line input never waits while the caller's keys are in.
TEST_P(IdleWaitTest, LineInputTakesTheWholeLineWithoutWaiting) {
    line->PushInput("hi\x01 there\r");
    Str255 typed;
    EXPECT_EQ(EndCode([&] { typed = ReadLine(40); }), std::nullopt);
    EXPECT_EQ(typed.str(), "hi\x01 there");
    EXPECT_EQ(watch.blocks, 0) << watch.screenAtFirst;
}

// Nothing typed on either side: the first empty pass already waits.
TEST_P(IdleWaitTest, AnIdleKeyWaitWaitsAtOnce) {
    uint8_t key = 0;
    EXPECT_EQ(EndCode([&] { key = NextKey(); }), std::nullopt);
    EXPECT_EQ(key, 27);  // the sysop's ESC, typed while it waited
    EXPECT_EQ(watch.blocks, 1);
}

// The FOSSIL driver's status call of the carrier watch gives the loop a turn,
// which brings in what has arrived since the key wait's look at the line.
struct LateBytes {
    bus::SoftIntHandler driver = nullptr;
    std::shared_ptr<host::FakeLine> line;
    std::string bytes;
    bool peekedEmpty = false;
};
LateBytes late;

void FossilWithLateBytes(bus::Registers& r) {
    uint8_t function = r.ah();
    if (function == 0x03 && late.peekedEmpty && !late.bytes.empty()) {
        late.line->PushInput(late.bytes);
        late.bytes.clear();
    }
    late.driver(r);
    if (function == 0x0C) late.peekedEmpty = r.ax == 0xFFFF;
}

class LateByteTest : public IdleWaitBase {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        Start(DriverFossil);
        late = LateBytes{bus::GetSoftInt(0x14), line, "x"};
        bus::SetSoftInt(0x14, FossilWithLateBytes);
    }
    void TearDown() override {
        late = LateBytes{};
        IdleWaitBase::TearDown();
    }
};

TEST_F(LateByteTest, KeyWaitTakesWhatTheCallWatchBroughtInWithoutWaiting) {
    uint8_t key = 0;
    EXPECT_EQ(EndCode([&] { key = NextKey(); }), std::nullopt);
    EXPECT_EQ(key, 'x');
    EXPECT_TRUE(late.bytes.empty()) << "the carrier watch never asked the driver";
    EXPECT_EQ(watch.blocks, 0) << "waited with the caller's byte in the driver's buffer";
}

INSTANTIATE_TEST_SUITE_P(Drivers, IdleWaitTest, testing::Values(DriverFossil, DriverUart),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                             return std::string(info.param == DriverFossil ? "Fossil" : "Uart");
                         });

}  // namespace
