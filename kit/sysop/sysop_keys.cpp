// The sysop's keys. Each key acts at once; the status line is redrawn by the
// key wait after every key.
#include "kit/sysop/sysop_keys.h"

#include <cstdint>
#include <limits>
#include <string>

#include "kit/dialogue/paging.h"
#include "kit/lifecycle/shutdown.h"
#include "kit/output/capture.h"
#include "kit/output/output.h"
#include "kit/output/text_file.h"
#include "kit/records/control_codes.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/records/string_table.h"
#include "kit/screen/console_helpers.h"
#include "kit/sysop/line_chat.h"
#include "kit/sysop/split_chat.h"
#include "kit/wait/key_wait.h"
#include "kit/wait/status_line.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"

namespace {

constexpr int LastColumn = 80;
constexpr int32_t ExtraTime = 300;
constexpr int32_t MostTime = std::numeric_limits<int32_t>::max();
constexpr uint8_t SysopExitCode = 100;
constexpr int16_t ViewFileText = 73;
constexpr int16_t ViewFileShownText = 74;
constexpr size_t LocalNameLength = 255;
// Line chat's start files: CHATSTAR, or CHATSTA1 for F2.
constexpr uint8_t ChatStartFile = 1;
constexpr uint8_t ChatStartFileOne = 2;

void Toggle(uint8_t& flag) {
    flag = flag ? 0 : 1;
}

// F10: the status line goes or comes back; the cursor keeps its place on the
// screen while the window moves under it.
void ToggleStatusLine() {
    int x = crt::WhereX();
    int y = crt::WhereY();
    int rows = DoorState().ScreenLines;
    if (DoorInfo.StatusLineOn) {
        DoorInfo.StatusLineOn = 0;
        DoorState().PageLines = 0;
        ClearStatusLine();
        crt::Window(1, 1, LastColumn, rows);
        crt::GotoXY(x, y + 2);
    } else {
        DoorInfo.StatusLineOn = 1;
        DoorState().PageLines = 2;
        crt::Window(1, 3, LastColumn, rows);
        DrawStatusLine();
        crt::GotoXY(x, y - 2);
    }
}

void ToggleEmulation() {
    DoorInfo.Emulation = UpperText(DoorInfo.Emulation) == "ANS" ? "ASC" : "ANS";
}

// Alt-I: pages 17 to 22 in turn, then page 1.
void NextStatusPage() {
    DoorStateRecord& state = DoorState();
    if (state.SysopKeyCycle <= 5) {
        state.StatusPage = static_cast<uint8_t>(state.SysopKeyCycle + 17);
    } else {
        state.SysopKeyCycle = 0;
        state.StatusPage = 1;
    }
    DrawStatusLine();
    ++state.SysopKeyCycle;
}

void MoreTime() {
    DoorStateRecord& state = DoorState();
    int32_t allowed = state.TimeAllowed;
    state.TimeAllowed = allowed > MostTime - ExtraTime ? MostTime : allowed + ExtraTime;
    CheckTimeLeft();
    DrawStatusLine();
}

void LessTime() {
    DoorStateRecord& state = DoorState();
    int32_t allowed = state.TimeAllowed;
    // No lower bound, but no wrap to a huge allowance either.
    state.TimeAllowed = allowed < std::numeric_limits<int32_t>::min() + ExtraTime
                            ? std::numeric_limits<int32_t>::min()
                            : allowed - ExtraTime;
    CheckTimeLeft();
    DrawStatusLine();
}

}  // namespace

int SysopKeyAction(uint8_t scanCode) {
    switch (scanCode) {
        // After a chat the key wait gives Enter, so an interrupted line ends.
        case KeyF1:
            LineChat(ChatStartFile);
            return Enter;
        case KeyF2:
            LineChat(ChatStartFileOne);
            return Enter;
        case KeyF3:
            SplitChat();
            return Enter;
        case KeyF10:
            ToggleStatusLine();
            return SysopKeyWaits;
        case KeyAltA:
            ToggleEmulation();
            return SysopKeyWaits;
        case KeyAltI:
            NextStatusPage();
            return SysopKeyWaits;
        case KeyAltC:
        case KeyF7:
            Toggle(DoorInfo.FlagC);
            return SysopKeyWaits;
        case KeyAltF:
            Toggle(DoorInfo.FlagF);
            return SysopKeyWaits;
        case KeyAltG:
            Toggle(DoorState().FileShowOff);
            DrawStatusLine();
            return SysopKeyWaits;
        case KeyAltQ:
            ToggleCapture();
            return SysopKeyWaits;
        case KeyAltM:
            ToggleScreenLines();
            return SysopKeyWaits;
        case KeyAltV:
            ViewLocalFile();
            return 0;
        case KeyAltH:
            DoorFail(0, "Sysop hangup.", true);
        case KeyAltX:
            // Back to the BBS with the caller still on line.
            DoorFail(SysopExitCode, "Sysop exit.", false);
        case KeyPgUp:
            MoreTime();
            return 0;
        case KeyPgDn:
            LessTime();
            return 0;
        default:
            break;
    }
    if (scanCode >= KeyAlt1 && scanCode <= KeyAlt0) {
        DoorState().StatusPage = static_cast<uint8_t>(scanCode - 119);
        return SysopKeyWaits;
    }
    if (scanCode >= KeyShiftF1 && scanCode <= KeyShiftF10) {
        PrintText(BbsConfig.SysopMacros[scanCode - KeyShiftF1]);
        return 0;
    }
    if (scanCode >= KeyCtrlF1 && scanCode <= KeyCtrlF10) {
        PrintText(BbsConfig.SysopMacros[10 + scanCode - KeyCtrlF1]);
        return 0;
    }
    // Cursor keys and every key without a command.
    return 0;
}

uint8_t ChatKey() {
    DoorState().PageLines = 1;
    // The chat asks only when a local key waits: a caller's byte that came at
    // the same moment stays on the line for the caller's turn.
    CheckTimeLeft();
    DoorState().KeySource = 1;
    uint8_t key = static_cast<uint8_t>(crt::ReadKey());
    if (key != 0) return key;
    uint8_t scanCode = static_cast<uint8_t>(crt::ReadKey());
    switch (scanCode) {
        case KeyF1:
            return Esc;
        case KeyAltS:
            Toggle(DoorInfo.FlagS);
            break;
        case KeyF2:
        case KeyF3:
        case KeyF7:
        case KeyAltI:
        case KeyAltM:
        case KeyAltG:
            break;
        default:
            SysopKeyAction(scanCode);
            break;
    }
    DrawStatusLine();
    return 0;
}

void ViewLocalFile() {
    PrintLine(GetString(ViewFileText));
    SaveLocalScreen(ScreenSaveBuffer);
    // The sysop's question and answer stay on the local screen; the caller
    // sees only the file.
    LocalColourText("@X07Enter local filename to view:");
    Str255 name = crt::ReadLn(LocalNameLength);
    RestoreLocalScreen(ScreenSaveBuffer);
    PrintLine(GetString(ViewFileShownText));
    DoorState().PagingOn = 1;
    ShowTextFile(name);
    MorePrompt();
}

void ToggleScreenLines() {
    DrawStatusLine();
    int x = crt::WhereX();
    int y = crt::WhereY();
    SaveLocalScreen(ScreenSaveBuffer);
    bool toFifty = BbsConfig.Lines25 != 0;
    BbsConfig.Lines25 = toFifty ? 0 : 1;
    BbsConfig.Lines50 = toFifty ? 1 : 0;
    DoorState().ScreenLines = toFifty ? 50 : 25;
    SetScreenMode();
    crt::Window(1, DoorInfo.StatusLineOn ? 3 : 1, LastColumn, DoorState().ScreenLines);
    DrawStatusLine();
    RestoreLocalScreen(ScreenSaveBuffer);
    // Going back to 25 rows, a place below them moves up by a screen.
    int lastRow = DoorInfo.StatusLineOn ? 23 : 25;
    crt::GotoXY(x, toFifty || y <= lastRow ? y : y - 25);
    CursorNormal();
}

void ToggleCapture() {
    Toggle(DoorInfo.CaptureOn);
    if (DoorInfo.CaptureOn)
        OpenCapture();
    else
        CloseCapture();
}
