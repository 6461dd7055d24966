// The status line is written straight into video memory through the video
// BIOS, outside the text window that the rest of the door writes into.
#include "kit/wait/status_line.h"

#include <iterator>
#include <string>

#include "kit/output/output.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/screen/console_helpers.h"
#include "kit/wait/events.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"

namespace {

uint8_t NormalAttribute() {
    // A text attribute holds the foreground in its low four bits and the background above them:
    // foreground 15 on background 1 gives 31.
    return static_cast<uint8_t>(BbsConfig.StatusFore + 16 * BbsConfig.StatusBack);
}

// Background plus 8 sets the blink bit for backgrounds 0 to 7.
uint8_t HighlightAttribute() {
    // With alert colour 14 on background 1 this is 14 + 16 * 9 = 158.
    return static_cast<uint8_t>(BbsConfig.StatusAlert + 16 * (BbsConfig.StatusBack + 8));
}

// Works for the letters A to Z: a set flag shows as S, a cleared one as s.
char FlagLetter(char capital, bool set) {
    return set ? capital : static_cast<char>(capital - 'A' + 'a');
}

// Label and field take 10 + 30 = 40 columns, half a row; several pages add a tail of 40 to it.
std::string LocationPart() {
    return " Location:" + FitText(DoorInfo.UserLocation, 30, true).str();
}

std::string MemoryPart() {
    long kilobytes = static_cast<long>(dos::MemAvail() / 1024);
    return FitText(std::to_string(kilobytes) + "k", 10, true).str();
}

// 14 columns of label, 10 of figure and 16 blanks make the 40 that fill the row after
// LocationPart.
std::string HeapMemoryTail() {
    return " Heap memory: " + MemoryPart() + std::string(16, ' ');
}

// By event kind; the status line shows a kind's parameter after its name.
constexpr struct {
    // The table is indexed by the event kind, so its order must follow the enum in events.h, from
    // EventNone (0) to EventLogoff (9).
    const char* name;
    bool showsParam;
} EventKindNames[] = {
    {" No Event ", false},      {" BBS Reset ", false},     {" Exit BBS ", false},
    {" Online Door ", true},    {" Cd Start Track:", true}, {" Cd Stop", false},
    {" Type ", true},           {" Offline Door ", true},   {" Beep ", true},
    {" Forced Logoff ", false},
};

std::string TransferTotal(double bytes, int32_t files) {
    return FitText(RealText(bytes, 0).str() + "(" + LongText(files, 0).str() + ")", 16, true).str();
}

}  // namespace

Str255 StatusRowOne() {
    // The label is six characters long, which puts the name at column 7, where DrawStatusLine
    // writes it again for a chat request.
    std::string row = " User:" + FitText(DoorInfo.UserName, 30, true).str();
    // TimeLeft is in seconds; the division drops the rest, so 179 seconds show as 2 minutes.
    row += "     Time:" + LongText(DoorInfo.TimeLeft / 60, 10).str();
    row += "        Flags: [";
    row += FlagLetter('A', DoorInfo.Emulation == "ANS");
    row += FlagLetter('S', DoorInfo.FlagS != 0);
    row += FlagLetter('C', DoorInfo.FlagC != 0);
    row += FlagLetter('Q', DoorInfo.CaptureOn != 0);
    // Either field lights the F, so Alt-F, which flips FlagF, does not darken it while FlagFUser
    // is set.
    row += FlagLetter('F', DoorInfo.FlagFUser != 0 || DoorInfo.FlagF != 0);
    row += "-] ";
    return row;
}

Str255 StatusRowTwo() {
    switch (DoorState().StatusPage) {
        case 1:
            return LocationPart() + HeapMemoryTail();
        case 2:
            return LocationPart() +
                   " UL:" + TransferTotal(DoorInfo.UploadBytes, DoorInfo.UploadFiles) +
                   " DL:" + TransferTotal(DoorInfo.DownloadBytes, DoorInfo.DownloadFiles);
        case 3:
            // EventText is 50 columns wide; the cut to 28 fills the row and drops the hook and
            // presence columns.
            return LocationPart() + " Next event:" + EventText().str().substr(0, 28);
        case 4:
            return LocationPart() + " ConfAxx: [" + FitText(DoorInfo.ConfAccess, 3, true).str() +
                   "] Securitylevel: [" + NumText(DoorInfo.Security, 3).str() + "]    ";
        case 9:
            return std::string(" Hidden: ") + (DoorInfo.Hidden ? "Yes" : "No ") +
                   " Lines:" + NumText(DoorInfo.UserLines, 3).str() + std::string(61, ' ');
        case 10: {
            // The row shows the password's length as asterisks, not its characters.
            std::string mask(DoorInfo.UserPassword.size(), '*');
            return " Password:" + FitText(mask, 30, true).str() + HeapMemoryTail();
        }
        case IncomingCallPage:
            // The left half stays blank for the call notice that DrawStatusLine writes over it.
            return std::string(40, ' ') + HeapMemoryTail();
        default:
            return LocationPart() + std::string(23, ' ') + MemoryPart() + std::string(16, ' ');
    }
}

void DrawStatusLine() {
    CursorHidden();
    // Returns without touching the window, which covers the whole screen while the line is off.
    if (!DoorInfo.StatusLineOn) {
        CursorNormal();
        return;
    }
    uint8_t attr = crt::TextAttr();
    // The position counts from the text window's corner and is read before the window changes,
    // since crt::Window moves the cursor to its own top left.
    int x = crt::WhereX();
    int y = crt::WhereY();
    int lines = DoorState().ScreenLines;
    crt::Window(1, 1, crt::Columns, lines);
    // Makes the attribute's top bit mean blinking, which HighlightAttribute relies on, and not a
    // bright background.
    SetBrightBackgrounds(false);

    crt::GotoXY(1, 1);
    WriteAttrText(NormalAttribute(), StatusRowOne());
    crt::GotoXY(1, 2);
    WriteAttrText(NormalAttribute(), StatusRowTwo());
    if (DoorState().StatusPage == IncomingCallPage) {
        crt::GotoXY(1, 2);
        WriteAttrText(HighlightAttribute(), " INCOMMING CALL!");
        SetBrightBackgrounds(false);
    }

    crt::GotoXY(7, 1);
    if (DoorInfo.ChatRequest) {
        WriteAttrText(HighlightAttribute(), FitText(DoorInfo.UserName, 30, true));
        SetBrightBackgrounds(false);
    }

    // The door's window starts below the two status rows; it must be back before GotoXY, as x and
    // y were read relative to it.
    crt::Window(1, 3, crt::Columns, lines);
    CursorNormal();
    crt::GotoXY(x, y);
    crt::SetTextAttr(attr);
}

void ClearStatusLine() {
    uint8_t attr = crt::TextAttr();
    int lines = DoorState().ScreenLines;
    crt::Window(1, 1, crt::Columns, lines);
    crt::GotoXY(1, 1);
    Str255 blankRow = "@X00" + std::string(80, ' ');
    // Black on black; the 80 blanks fill the first row, so the second call goes on in the row
    // below.
    LocalColourText(blankRow);
    LocalColourText(blankRow);
    // ToggleStatusLine clears the flag before it calls, so the full window stays. The cursor is
    // not put back here; that caller places it.
    if (DoorInfo.StatusLineOn) crt::Window(1, 3, crt::Columns, lines);
    crt::SetTextAttr(attr);
}

Str255 EventText() {
    const EventEntry& event = DoorState().NextEvent;
    std::string text;
    uint8_t kind = event.Kind & EventKindMask;
    // The mask allows values up to 15, but the table ends at 9; a kind beyond it leaves the text
    // blank.
    if (kind < std::size(EventKindNames)) {
        text = event.Time.str() + EventKindNames[kind].name;
        if (EventKindNames[kind].showsParam) text += event.Param.str() + " ";
    }
    // A fixed width keeps the hook and presence columns in place however long the parameter is.
    text = FitText(text, 36, true).str();
    if (event.Kind & EventOffHook)
        text += "Offhook";
    else if (event.Kind & EventOnHook)
        text += "Onhook ";
    else
        text += "  -    ";
    text += " ";
    if (event.Kind & EventWhenOnline)
        text += " Yes  ";
    else if (event.Kind & EventWhenIdle)
        text += " No   ";
    else
        text += " Both ";
    return text;
}
