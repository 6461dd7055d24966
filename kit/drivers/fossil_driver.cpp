// The FOSSIL driver's calls as the door makes them: the whole register block
// cleared, function in AH, port less one in DX, the answer read back.
#include "kit/drivers/fossil_driver.h"

#include <string>

#include "pc/crt/crt.h"
#include "pc/dos/dos.h"

bus::Registers FossilRegisters;

namespace {

constexpr uint8_t FossilInt = 0x14;
constexpr uint8_t FnSetLine = 0x00;
constexpr uint8_t FnSendChar = 0x01;
constexpr uint8_t FnGetChar = 0x02;
constexpr uint8_t FnStatus = 0x03;
constexpr uint8_t FnInitialise = 0x04;
constexpr uint8_t FnSetDtr = 0x06;
constexpr uint8_t FnFlushOutput = 0x08;
constexpr uint8_t FnPeek = 0x0C;

constexpr uint16_t FossilSignature = 0x1954;
constexpr uint16_t NothingWaiting = 0xFFFF;
constexpr uint8_t StatusCarrier = 0x80;

constexpr const char* BannerProduct = "Veldan BBS System v1.0";
constexpr const char* BannerAttribution = "(c) Filtrace project";
constexpr size_t BannerWidth = 76;

void Call(uint8_t function, uint8_t port, uint8_t al = 0) {
    FossilRegisters = bus::Registers{};
    FossilRegisters.setAh(function);
    FossilRegisters.setAl(al);
    FossilRegisters.dx = static_cast<uint16_t>(port - 1);
    bus::Intr(FossilInt, FossilRegisters);
}

[[noreturn]] void NoDriverScreen() {
    crt::TextMode(3);
    std::string banner = std::string(BannerProduct) + " " + BannerAttribution;
    banner.resize(BannerWidth, ' ');
    crt::WriteLn(banner);
    crt::WriteLn(std::string(BannerWidth, '\xC4'));
    crt::WriteLn("\xFE BBS closed with errors.");
    crt::WriteLn("\xFE Fossil driver is not loaded.");
    dos::Halt(1);
}

}  // namespace

uint8_t FossilLineCode(int32_t rate, uint8_t dataBits, char parity, uint8_t stopBits) {
    uint8_t code = 0;
    switch (rate) {
        case 150:
            code = 0x20;
            break;
        case 300:
            code = 0x40;
            break;
        case 600:
            code = 0x60;
            break;
        case 1200:
            code = 0x80;
            break;
        case 2400:
            code = 0xA0;
            break;
        case 4800:
            code = 0xC0;
            break;
        case 9600:
            code = 0xE0;
            break;
        default:
            break;  // the driver's own set-up decides the real speed
    }
    if (dataBits >= 5 && dataBits <= 8) code += dataBits - 5;
    if (parity == 'O' || parity == 'o')
        code += 0x08;
    else if (parity == 'E' || parity == 'e')
        code += 0x18;
    if (stopBits == 2) code += 0x04;
    return code;
}

void FossilActivate(uint8_t port) {
    Call(FnInitialise, port);
    if (FossilRegisters.ax != FossilSignature) NoDriverScreen();
}

void FossilSetLine(uint8_t port, int32_t rate, uint8_t dataBits, char parity, uint8_t stopBits) {
    if (rate == 0) return;
    Call(FnSetLine, port, FossilLineCode(rate, dataBits, parity, stopBits));
}

void FossilSetDtr(uint8_t port, bool on) {
    Call(FnSetDtr, port, on ? 1 : 0);
}

bool FossilCarrier(uint8_t port) {
    Call(FnStatus, port);
    return FossilRegisters.al() & StatusCarrier;
}

void FossilFlushOutput(uint8_t port) {
    Call(FnFlushOutput, port);
}

bool FossilCharReady(uint8_t port) {
    Call(FnPeek, port);
    return FossilRegisters.ax != NothingWaiting;
}

void FossilSendChar(uint8_t port, uint8_t c) {
    Call(FnSendChar, port, c);
}

uint8_t FossilGetChar(uint8_t port) {
    Call(FnGetChar, port);
    return FossilRegisters.al();
}

bool FossilRing(uint8_t port) {
    Call(FnPeek, port);
    return FossilRegisters.ax != NothingWaiting && FossilRegisters.al() == 13;
}

namespace {

// A call a byte, on the block cleared once: function 01h answers in AX
// alone, so every call still finds the rest of it (the port in DX included)
// as it was set.
void SendBytes(uint8_t port, const char* text, size_t n, bool lineEnd) {
    FossilRegisters = bus::Registers{};
    FossilRegisters.dx = static_cast<uint16_t>(port - 1);
    // Four calls a pass: the loop's own steps were a tenth of a byte's cost.
#pragma GCC unroll 4
    for (const char* end = text + n; text != end; ++text) {
        FossilRegisters.ax = static_cast<uint16_t>(FnSendChar << 8 | static_cast<uint8_t>(*text));
        bus::Intr(FossilInt, FossilRegisters);
    }
    if (!lineEnd) return;
    FossilRegisters.ax = FnSendChar << 8 | 13;
    bus::Intr(FossilInt, FossilRegisters);
    FossilRegisters.ax = FnSendChar << 8 | 10;
    bus::Intr(FossilInt, FossilRegisters);
}

}  // namespace

void FossilSendText(uint8_t port, const Str255& text) {
    SendBytes(port, text.view().data(), text.view().size(), false);
}

void FossilSendLine(uint8_t port, const Str255& text) {
    SendBytes(port, text.view().data(), text.view().size(), true);
}

bool FossilHangUp(uint8_t port) {
    FossilSetDtr(port, false);
    crt::Delay(600);
    FossilSetDtr(port, true);
    if (FossilCarrier(port)) {
        // The modem ignored the DTR pulse: ask it to go on hook itself.
        for (int attempt = 0; attempt < 3; ++attempt) {
            FossilSendText(port, "+++");
            crt::Delay(3000);
            FossilSendLine(port, "ATH0");
            crt::Delay(3000);
            if (!FossilCarrier(port)) break;
        }
    }
    return !FossilCarrier(port);
}
