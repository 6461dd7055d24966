// The ends of a door run. CloseDoor leaves the caller on line for the BBS;
// DoorFail ends the call, tells the sysop why, and ends the program.
#include "kit/lifecycle/shutdown.h"

#include <string>

#include "kit/drivers/com_port.h"
#include "kit/output/capture.h"
#include "kit/records/records.h"
#include "kit/screen/console_helpers.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"

namespace {

constexpr uint8_t SysopExitCode = 100;
Str255 endReason;
constexpr size_t BannerWidth = 77;
constexpr size_t RuleWidth = 76;

std::string ShutdownBanner() {
    std::string banner = "Veldan Doorkit Version 1.0Beta (c) Filtrace project";
    banner.resize(BannerWidth, ' ');
    return banner;
}

}  // namespace

void CloseDoor() {
    if (DoorInfo.CaptureOn) CloseCapture();
    FreeStringBlocks();
    FreeDoorState();
    FreeKitRoot();
    ComClose();
}

const Str255& DoorEndReason() {
    return endReason;
}

void DoorFail(uint8_t code, const Str255& reason, bool hangup) {
    const uint8_t exitCode = code;
    endReason = reason;
    WriteNodeStatus(0, "");

    if (BbsConfig.ComSpeed != 0) {
        if (hangup) {
            Str255 text = BbsConfig.HangupText;
            text += "\r\r";
            ComSendText(text);
            ComHangUp();
        } else if (code == SysopExitCode) {
            // The sysop let the caller go back to the BBS: the line stays up
            // and the screen shows no error.
            code = 0;
        } else {
            ComHangUp();
        }
    }

    crt::TextMode(3);
    crt::WriteLn(ShutdownBanner());
    crt::WriteLn(std::string(RuleWidth, '\xC4'));
    crt::WriteLn("\xFE Closing Comport.");

    ComFlush();
    ComClose();

    if (DoorInfo.CaptureOn) CloseCaptureQuietly();

    FreeStringBlocks();
    FreeDoorState();
    ReleaseLocalScreen(ScreenSaveBuffer);
    FreeKitRoot();

    if (!reason.empty()) crt::WriteLn(std::string("\xFE ") + reason);
    if (code != 0) crt::WriteLn("\xFE BBS closed with error: " + std::to_string(code));

    dos::Halt(exitCode);
}
