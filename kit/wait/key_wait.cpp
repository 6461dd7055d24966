// The key wait: the caller's line and the local keyboard merged into one key
// source, with the sysop's extended keys taken out as commands.
#include "kit/wait/key_wait.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "kit/drivers/com_port.h"
#include "kit/lifecycle/shutdown.h"
#include "kit/output/output.h"
#include "kit/output/text_file.h"
#include "kit/records/control_codes.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/records/string_table.h"
#include "kit/screen/console_helpers.h"
#include "kit/sysop/sysop_keys.h"
#include "kit/wait/events.h"
#include "kit/wait/status_line.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"

namespace {

constexpr uint8_t FromKeyboard = 1;
constexpr uint8_t FromCaller = 2;
// More idle minute boundaries than this in one wait end the call.
constexpr int32_t IdleLimit = 5;
constexpr int32_t WarnSeconds = 180;
constexpr int16_t TimeWarningText = 200;
constexpr unsigned RingTone = 100;
constexpr int FlashCycles = 10;

int ClockMinute() {
    uint16_t hour, minute, second, hundredths;
    dos::GetTime(hour, minute, second, hundredths);
    return minute;
}

// A serial call whose carrier has gone ends here, unless the sysop uses the
// node locally or has switched the watch off.
void WatchCarrier() {
    if (BbsConfig.ComSpeed != 0 && !ComCarrier() && !DoorInfo.LocalMode &&
        DoorState().CarrierWatch) {
        DoorInfo.CarrierLost = 1;
        DoorFail(0, "Lost carrier", true);
    }
}

// At each new minute: the scheduled event when its minute has come.
void WatchEvent() {
    Str255 now = ShortClockText();
    int minute = TextToNum(now.str().substr(3, 2));
    DoorStateRecord& state = DoorState();
    if (minute == state.LastMinute) return;
    // Stored first: a page prompt inside the event's file waits here again.
    state.LastMinute = static_cast<int16_t>(minute);
    if (!(state.NextEvent.Time == now) || state.LastEvent.Time == now) return;
    RunEvent();
    LoadNextEvent();
    DrawStatusLine();
    if (state.ForcedLogoff) {
        ShowTextFile(LanguageTextFile("LOGOFF"));
        DoorFail(0, "Forced logoff", true);
    }
}

void WatchBlanker() {
    if (BbsConfig.BlankerOn &&
        SecondsUntil(DoorState().LastKeyTime, ClockText()) > BbsConfig.BlankerDelay) {
        DoorState().ScreenBlanked = 1;
        VideoOff();
    }
}

// A ring on the line while the sysop uses the node locally.
void WatchIncomingCall() {
    if (!DoorInfo.LocalMode || !ComRing() || !BbsConfig.RingAlert) return;
    DoorState().StatusPage = IncomingCallPage;
    DrawStatusLine();
    if (BbsConfig.RingFlash) {
        for (int cycle = 1; cycle <= FlashCycles; ++cycle) {
            SetBorderColour(cycle % 2 == 0 ? 255 : 0);
            if (BbsConfig.RingSound) crt::Sound(RingTone);
            switch (cycle % 3) {
                case 0:
                    SetNumLight(true);
                    SetScrollLight(false);
                    break;
                case 1:
                    SetCapsLight(true);
                    SetNumLight(false);
                    break;
                default:
                    SetScrollLight(true);
                    SetCapsLight(false);
                    break;
            }
            bool keyWaiting = crt::KeyPressed();
            crt::NoSound();
            if (keyWaiting) break;
        }
    }
    SetBorderColour(0);
    SetCapsLight(false);
    SetScrollLight(false);
    SetNumLight(false);
}

// Bytes that arrive without carrier are line noise, not keys.
bool CallerKeyWaiting() {
    return ComCharReady() && ComCarrier();
}

}  // namespace

uint8_t NextKey() {
    // Counted afresh for every key; the remembered minute starts at 0, so the
    // first turn already counts unless the clock is in minute 0.
    int32_t idleMinutes = 0;
    int rememberedMinute = 0;
    for (;;) {
        int minute = ClockMinute();
        if (minute != rememberedMinute) {
            ++idleMinutes;
            rememberedMinute = minute;
            if (idleMinutes > IdleLimit) DoorFail(0, "User timeout", true);
        }
        CheckTimeLeft();
        if (CallerKeyWaiting()) {
            DoorState().KeySource = FromCaller;
            return ComGetChar();
        }
        if (CheckSession()) {
            DoorState().KeySource = FromKeyboard;
            return static_cast<uint8_t>(crt::ReadKey());
        }
        // Neither side has a key. The line is asked once more right before the
        // time goes back: the call watch may have brought its bytes in since.
        if (!CallerKeyWaiting()) crt::ReleaseTimeSlice();
    }
}

bool WatchBetweenBeeps() {
    WatchCarrier();
    return !crt::KeyPressed();
}

bool CheckSession() {
    bool keyWaiting = crt::KeyPressed();
    WatchCarrier();
    WatchEvent();
    WatchBlanker();
    WatchIncomingCall();
    if (keyWaiting) {
        DoorState().LastKeyTime = ClockText();
        if (DoorState().ScreenBlanked) {
            VideoOn();
            DoorState().ScreenBlanked = 0;
        }
    }
    return keyWaiting;
}

void CheckTimeLeft() {
    DoorInfo.TimeLeft = TimeLeftNow();
    if (DoorInfo.TimeLeft < 1 && DoorState().TimeWatch) {
        ShowRawFile(LanguageTextFile("NOTIME"));
        DoorFail(0, "Usertime expired", true);
    }
    if (DoorInfo.TimeLeft < WarnSeconds && !DoorState().TimeWarned) {
        // Set first: the warning's lines may bring the page prompt, whose key
        // wait comes back here.
        DoorState().TimeWarned = 1;
        PrintLine("");
        PrintLine(GetString(TimeWarningText));
        PrintText(" ");
    }
}

namespace {
bool waitEndedByChat = false;
}  // namespace

bool WaitEndedByChat() {
    return waitEndedByChat;
}

uint8_t WaitKey() {
    DoorState().PageLines = 1;
    waitEndedByChat = false;
    for (;;) {
        uint8_t key = NextKey();
        if (DoorState().KeySource == FromCaller) {
            // A cursor key from the caller's terminal: ESC "[" and its letter.
            if (key == Esc) {
                if (NextKey() == '[') NextKey();
                return 0;
            }
            return key == Bell ? 0 : key;
        }
        if (key != 0) return key == Esc || key == Bell ? 0 : key;
        int result = SysopKeyAction(static_cast<uint8_t>(crt::ReadKey()));
        DrawStatusLine();
        if (result == SysopKeyWaits) continue;
        // Only the chat keys end a wait with 13.
        waitEndedByChat = result == Enter;
        return static_cast<uint8_t>(result);
    }
}
