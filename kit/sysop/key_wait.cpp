// The key wait: the caller's line and the local keyboard merged into one key
// source, with the sysop's extended keys taken out as commands.
#include "kit/sysop/key_wait.h"

#include <cstdint>

#include "kit/comm/com_port.h"
#include "kit/core/helpers.h"
#include "kit/core/records.h"
#include "kit/sysop/status_line.h"
#include "kit/sysop/sysop_keys.h"
#include "pc/crt/crt.h"

namespace {

constexpr uint8_t FromKeyboard = 1;
constexpr uint8_t FromCaller = 2;
constexpr uint8_t Esc = 27;
constexpr uint8_t Bell = 7;

}  // namespace

uint8_t NextKey() {
    for (;;) {
        CheckTimeLeft();
        // Bytes that arrive without carrier are line noise, not keys.
        if (ComCharReady() && ComCarrier()) {
            DoorState().KeySource = FromCaller;
            return ComGetChar();
        }
        if (CheckSession()) {
            DoorState().KeySource = FromKeyboard;
            return static_cast<uint8_t>(crt::ReadKey());
        }
    }
}

bool CheckSession() {
    return crt::KeyPressed();
}

void CheckTimeLeft() {
    int64_t elapsed = SecondsUntil(DoorInfo.LogonTime, ClockText());
    DoorInfo.TimeLeft =
        static_cast<int32_t>(static_cast<int64_t>(DoorState().TimeAllowed) - elapsed);
}

uint8_t WaitKey() {
    DoorState().PageLines = 1;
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
        if (result != SysopKeyWaits) return static_cast<uint8_t>(result);
    }
}
