// StartDoor: from the command line and VELDAN to a door that is ready to talk
// to the caller.
#include "kit/lifecycle/startup.h"

#include <string>

#include "kit/drivers/com_port.h"
#include "kit/output/capture.h"
#include "kit/records/helpers.h"
#include "kit/records/string_table.h"
#include "kit/screen/local_ansi.h"
#include "kit/wait/events.h"
#include "kit/wait/status_line.h"
#include "pc/crt/crt.h"

uint8_t SavedCursorX = 0;
uint8_t SavedCursorY = 0;

namespace {

constexpr int HighestNode = 225;

// A broken start: the reason on the local screen (no line is open yet) and
// exit code 1 back to the BBS.
[[noreturn]] void StartFailure(const std::string& message) {
    crt::ClrScr();
    crt::WriteLn("Veldan UART doorkit Version 1.0Beta (c) Filtrace project");
    crt::WriteLn(std::string(76, '\xC4'));
    crt::WriteLn("\xFE " + message);
    dos::Halt(1);
}

void SetStartValues() {
    DoorStateRecord& state = DoorState();
    state.PageLines = 1;
    state.ScreenLines = BbsConfig.Lines25 ? 25 : 50;
    state.TimeAllowed = DoorInfo.TimeLeft;
    state.NextEvent.Time = "00:00";
    state.NextEvent.Kind = 1;
    state.LastEvent.Time = "xx:xx";
    state.LastEvent.Kind = 0;
    state.StatusPage = 1;
    state.CarrierWatch = 1;
    state.TimeWatch = 1;
    state.LastKeyTime = ClockText().view();
    if (BbsConfig.ComSpeed == 0) DoorInfo.LocalMode = 1;
}

}  // namespace

void StartDoor() {
    ResetLocalAnsi();

    std::string veldan = dos::GetEnv("VELDAN");
    if (veldan.empty()) StartFailure("Set enviromentstring (e.g. SET VELDAN=C:\\VELDAN)");

    std::string node = dos::ParamStr(1);
    int number = TextToNum(node);
    if (node.empty() || number < 1 || number > HighestNode)
        StartFailure("Nodenumber expected on Commandline [1-225]");

    // The parameter as typed, so "01" looks for CONFIG.01; the records later
    // take the number.
    if (!dos::FindFile(veldan + "\\CONFIG." + node))
        StartFailure(NoTrailingSlash(veldan).str() + "\\CONFIG." + node + " does not exist!");

    NodeNumber = uint8_t(number);
    QuickStart = UpperText(dos::ParamStr(2)) == "QUICK";

    AllocKitMemory();
    LoadBbsConfig();
    LoadDoorInfo();
    if (!QuickStart) LoadStringTable();

    SetStartValues();
    // The schedule counts from the start: waiting for the midnight start-up
    // event would pass by this evening's events.
    LoadNextEvent();
    ComOpen();
    if (DoorInfo.CaptureOn) OpenCapture();

    SavedCursorX = uint8_t(crt::WhereX());
    SavedCursorY = uint8_t(crt::WhereY());
    DrawStatusLine();

    DoorStateRecord& state = DoorState();
    if (state.ScreenLines > crt::ScreenRows() + 1) {
        state.ScreenLines = 25;
        BbsConfig.Lines25 = 1;
        BbsConfig.Lines50 = 0;
    }
    crt::Window(1, 3, crt::Columns, state.ScreenLines - 2);
    crt::GotoXY(SavedCursorX, SavedCursorY - 2);
}

void ResetStartup() {
    SavedCursorX = 0;
    SavedCursorY = 0;
}
