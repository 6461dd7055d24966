// UartSendText and UartSendLine send as UartSendChar does: each case here
// sends the same text once whole and once a byte at a time, on the real 8250
// and a line with a staging area, and everything the line, the chip, the bus
// and the driver show afterwards must be the same: the bytes, the line's
// readings, the waits, and what a program that reads MSR alone afterwards
// sees.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "kit/drivers/uart_driver.h"
#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/host/loop.h"
#include "pc/timer/timer.h"
#include "pc/uart/uart.h"
#include "tests/doubles/staged_line.h"
#include "tests/kit/uart_machine.h"
#include "tests/support/test_support.h"

namespace {

using host::StagedLine;

constexpr uint16_t Base = 0x3F8;
constexpr uint16_t Ier = Base + 1, Lsr = Base + 5, Msr = Base + 6;

std::string Pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('!' + i % 90);
    return s;
}

struct TextCase {
    const char* name;
    size_t stage;   // the line's staging area
    unsigned life;  // asks that one reading of the modem lines stands
    std::string text;
    void (*setUp)(StagedLine& line);  // after the driver opened the port
    const char* wire;                 // null: the whole text
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

// Once at the first hand-off.
void AtFirstHandOff(StagedLine& l, void (*change)(StagedLine&)) {
    l.atHandOff = [change](StagedLine& line) {
        if (line.handOffs == 1) change(line);
    };
}

const TextCase textCases[] = {
    {"ShortText", 64, 4096, "hello", [](StagedLine&) {}, nullptr},
    {"EmptyText", 64, 4096, "", [](StagedLine&) {}, nullptr},
    // Longer than the staging area and than the line's own bound of asks.
    {"LongerThanTheAreaAndTheLinesBound", 100, 300, Pattern(2000), [](StagedLine&) {}, nullptr},
    {"LongTextOnALargeArea", 16384, 65536, Pattern(9000), [](StagedLine&) {}, nullptr},
    // Longer than any text of the kit: the line end goes on its own.
    {"LongerThanAKitText", 64, 4096, Pattern(300), [](StagedLine&) {}, nullptr},
    {"AnAreaOfOneByte", 1, 4096, Pattern(40), [](StagedLine&) {}, nullptr},
    {"NoStagingArea", 0, 4096, Pattern(40), [](StagedLine&) {}, nullptr},
    // The hand-off (the text's 16th byte) brings a new reading: the next byte waits for CTS until
    // the send gives up, and the rest, on the stalled line, are dropped.
    {"CtsDropsAtAHandOff", 16, 4096, Pattern(40),
     [](StagedLine& l) {
         l.readAgainAtHandOff = true;
         AtFirstHandOff(l, [](StagedLine& line) { line.modem &= ~StagedLine::Cts; });
     },
     "!\"#$%&'()*+,-./0"},
    {"CarrierDropsAtAHandOff", 16, 4096, Pattern(40),
     [](StagedLine& l) {
         l.readAgainAtHandOff = true;
         AtFirstHandOff(l, [](StagedLine& line) { line.modem &= ~StagedLine::Dcd; });
     },
     nullptr},
    // The caller's XOFF arrives in the middle; the sysop's key ends the wait
    // for XON, and the rest is dropped while XOFF holds.
    {"XoffArrivesAtAHandOff", 16, 4096, Pattern(40),
     [](StagedLine& l) {
         AtFirstHandOff(l, [](StagedLine& line) {
             line.Arrive("\x13");
             crt::PushKeys("k");
         });
     },
     "!\"#$%&'()*+,-./0"},
    // A received byte is delivered at the end of the access that brought it
    // and lands in the ring; the send goes on.
    {"ByteArrivesAtAHandOff", 16, 4096, Pattern(40),
     [](StagedLine& l) { AtFirstHandOff(l, [](StagedLine& line) { line.Arrive("r"); }); }, nullptr},
    // The line takes nothing after the first hand-off: the area fills
    // again, THR holds the next byte, and the one after waits for it until
    // the send gives up.
    {"LineTakesNothing", 16, 4096, Pattern(40),
     [](StagedLine& l) { AtFirstHandOff(l, [](StagedLine& line) { line.taking = false; }); },
     "!\"#$%&'()*+,-./0123456789:;<=>?"},
    // A request held back by a clear interrupt flag: delivered when the
    // first byte sets the flag again.
    {"RequestHeldBackByTheFlag", 64, 4096, Pattern(40),
     [](StagedLine& l) {
         bus::DisableInterrupts();
         l.Arrive("q");
     },
     nullptr},
    // With the modem status interrupt on, an MSR read may raise it.
    {"ModemStatusInterruptOn", 64, 4096, Pattern(40), [](StagedLine&) { bus::PortOut(Ier, 0x09); },
     nullptr},
    // A flag set behind the receive handler: the driver's own check must
    // hold the text.
    {"XoffHeldByTheFlagAlone", 64, 4096, Pattern(40),
     [](StagedLine&) {
         UartXoffHeld = true;
         crt::PushKeys("k");
     },
     ""},
    {"XoffBeforeTheText", 64, 4096, Pattern(40),
     [](StagedLine& l) {
         l.Arrive("\x13");
         crt::PushKeys("k");
     },
     ""},
};

// What a send leaves behind.
struct Seen {
    std::string wire;
    int readings;
    size_t pending;
    uint64_t ms;
    unsigned long turns;
    bool xoff;
    uint16_t ringCount;
    bool flag;
    unsigned long spinTurns;  // of 64 MSR reads afterwards
    uint8_t msr, lsr;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "wire " << s.wire.size() << " bytes, readings " << s.readings << ", pending "
        << s.pending << ", " << s.ms << " ms, turns " << s.turns << ", xoff " << s.xoff << ", ring "
        << s.ringCount << ", flag " << s.flag << ", spin turns " << s.spinTurns << ", msr "
        << int(s.msr) << ", lsr " << int(s.lsr);
}

enum class Way { Whole, Bytes, Line, LineBytes };

Seen Send(const TextCase& c, Way way) {
    ResetUartMachine();
    auto line = std::make_shared<StagedLine>(c.stage, c.life);
    uart::Attach(Base, 4, line, 0x00);
    EXPECT_TRUE(UartOpen(1, 115200, 0, 0, 0, 8, 'N', 1));
    // The first byte raises modem control; the text comes after it.
    UartSendChar('>');
    c.setUp(*line);
    uint64_t t0 = timer::Milliseconds();
    unsigned long turns0 = host::Turns();
    auto text = reinterpret_cast<const uint8_t*>(c.text.data());
    switch (way) {
        case Way::Whole:
            UartSendText(text, c.text.size());
            break;
        case Way::Line:
            UartSendLine(text, c.text.size());
            break;
        case Way::Bytes:
        case Way::LineBytes:
            for (char b : c.text)
                UartSendChar(static_cast<uint8_t>(b));
            if (way == Way::LineBytes) {
                UartSendChar(10);
                UartSendChar(13);
            }
            break;
    }
    Seen s{};
    s.ms = timer::Milliseconds() - t0;
    s.turns = host::Turns() - turns0;
    s.wire = line->All();
    s.readings = line->readings;
    s.pending = line->Pending();
    UartDriverInfo info = UartInfo();
    s.xoff = info.Xoff;
    s.ringCount = info.Count;
    s.flag = bus::InterruptsEnabled();
    unsigned long spin0 = host::Turns();
    for (int i = 0; i < 64; ++i)
        bus::PortIn(Msr);
    s.spinTurns = host::Turns() - spin0;
    s.msr = bus::PortIn(Msr);
    s.lsr = bus::PortIn(Lsr);
    bus::EnableInterrupts();
    UartReset();
    bus::Reset();
    return s;
}

struct SendText : testing::TestWithParam<TextCase> {};

TEST_P(SendText, WholeIsByteByByte) {
    const TextCase& c = GetParam();
    Seen whole = Send(c, Way::Whole);
    Seen bytes = Send(c, Way::Bytes);
    EXPECT_EQ(whole, bytes);
    EXPECT_EQ(whole.wire, ">" + std::string(c.wire ? c.wire : c.text));
}

// A line ends in LF CR.
TEST_P(SendText, LineIsByteByByte) {
    const TextCase& c = GetParam();
    Seen line = Send(c, Way::Line);
    Seen bytes = Send(c, Way::LineBytes);
    EXPECT_EQ(line, bytes);
    if (!c.wire) {
        EXPECT_EQ(line.wire, ">" + c.text + "\n\r");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SendText, testing::ValuesIn(textCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
