// Filtrace's main line: start the door, ask for file names until the caller
// gives an empty one, report each name's transfers, and hand the caller back.
#include "app/filtrace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/call_log.h"
#include "app/check_command.h"
#include "app/node_command.h"
#include "app/node_lock.h"
#include "app/nodes_command.h"
#include "app/options.h"
#include "app/records_command.h"
#include "app/transfer_record.h"
#include "kit/dialogue/line_input.h"
#include "kit/dialogue/paging.h"
#include "kit/drivers/uart_driver.h"
#include "kit/lifecycle/shutdown.h"
#include "kit/lifecycle/startup.h"
#include "kit/output/output.h"
#include "kit/records/control_codes.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "pc/dos/dos.h"
#include "pc/machine/machine.h"

// Carries a run from the command line to the exit. FiltraceMain settles which form was asked for,
// takes the node's lock and starts the machine; RunFiltrace then loops, with AskFileName filling
// SearchName and ReportQuery scanning the logs through ScanLogFile and printing the totals. The
// scan adds to the counters defined here, so they have to be cleared at the right points between
// logs and between queries. The colours are empty until LoadColours has run, which is why it comes
// before the first prompt.
ShortString<4> FrameColour;
ShortString<4> HeadColour;
ShortString<4> TextColour;
ShortString<4> ValueColour;

ShortString<12> SearchName;
uint8_t LineCount = 0;
uint32_t MatchCount = 0;
int32_t DownloadCount = 0;
int64_t CpsTotal = 0;

namespace {

constexpr const char* ColourFile = "QMX-TRAN.INI";
constexpr const char* Header =
    "Name/Handle          Location/Group             Date     Time  Cnf Cps   Action";
// The runs of "=" are the column widths 20, 26, 8, 5, 3, 5 and 6 with one blank between them, 79
// characters in all. The scan lays out its report lines with the same widths, so a change here
// needs the same change there.
constexpr const char* Rule =
    "==================== ========================== ======== ===== === ===== ======";
constexpr const char* Banner = "@X0FFiltrace v1.0 for Veldan@X07 by the Filtrace team";

std::string operator+(std::string text, const ShortString<4>& colour) {
    return text.append(colour.view());
}

// A chat that the sysop ends while the door waits here is no answer: the
// caller is asked again, with what they had typed.
void AskFileName() {
    Str255 typed;
    do {
        PrintText(std::string() + TextColour + "Enter Filename or " + HeadColour + "ENTER " +
                  TextColour + "to quit: ");
        typed = ReadLine(FileNameLength, typed);
    } while (LineEndedByChat());
    SearchName = typed.view();
}

// The name is shown in upper case, the form the scan compares with, and goes through
// PrintCallerText because the caller typed it.
void PrintSearchName() {
    PrintText(std::string() + TextColour + "File " + FrameColour + "[" + ValueColour);
    PrintCallerText(UpperText(SearchName));
    PrintText(std::string() + FrameColour + "] " + TextColour);
}

// Expects a non-empty SearchName and a MatchCount of 0; RunFiltrace sees to both before each call.
void ReportQuery() {
    PrintLine("");
    PrintLine(std::string() + HeadColour + Header);
    PrintLine(std::string() + FrameColour + Rule);

    // ScanLogFile ends the run on any open error, so a log that does not exist must be skipped
    // before it is called.
    if (FileCanOpen(BbsConfig.DataDir.str() + "\\UPLOAD.DAT")) {
        ScanLogFile("\\UPLOAD.DAT", "UpLoad");
    }
    // The scan raises DownloadCount for matches in either log. Clearing it here drops the uploads,
    // so that only downloads are counted below; MatchCount keeps both.
    DownloadCount = 0;
    if (FileCanOpen(BbsConfig.DataDir.str() + "\\DOWNLOAD.DAT")) {
        ScanLogFile("\\DOWNLOAD.DAT", "DnLoad");
    }
    if (MatchCount == 0) {
        PrintSearchName();
        PrintLine("not found in Data File!");
    }

    // Held at 255 instead of wrapping, so a long page still gets its pause.
    LineCount = LineCount > 252 ? 255 : LineCount + 3;
    // With UserLines 24 the limit is 23: 20 counted lines become 23 and bring the pause, 19 become
    // 22 and do not.
    if (LineCount >= DoorInfo.UserLines - 1) MorePrompt();
    PrintLine(std::string() + FrameColour + Rule);
    PrintLine("");

    PrintSearchName();
    PrintText("has been Downloaded ");
    PrintText(std::string() + FrameColour + "[" + ValueColour + LongText(DownloadCount, 0).str() +
              FrameColour + "] " + TextColour);
    int64_t average = 0;
    // The test avoids a division by zero and also covers a missing DOWNLOAD.DAT, when CpsTotal may
    // still hold the uploads' sum. Halves round away from zero: 4801 over 2 downloads is 2400.5
    // and shows as 2401. Local transfers count with a Cps of 0.
    if (DownloadCount != 0) {
        average = std::llround(static_cast<double>(CpsTotal) / DownloadCount);
    }
    PrintLine(std::string("times with Average Cps ") + FrameColour + "[" + ValueColour +
              LongText(static_cast<int32_t>(average), 0).str() + FrameColour + "]");
    PrintLine("");
    MorePrompt();
}

// What the host's call record needs of the door, once it has started.
void NoteCallEnd() {
    machine::NoteCallEnd(DoorEndReason().str());
}

void NoteCaller() {
    bool serial = BbsConfig.ComSpeed != 0;
    const char* driver = !serial                    ? "local"
                         : BbsConfig.ComDriver == 1 ? "FOSSIL"
                         : BbsConfig.ComDriver == 2 ? "UART"
                                                    : "none";
    machine::NoteCaller({DoorInfo.UserName.str(), driver, serial ? BbsConfig.ComPort : 0,
                         int(std::max<int32_t>(TimeLeftNow(), 0) / 60)});
    dos::AddExitProc(NoteCallEnd);
}

}  // namespace

// Only a missing file is passed over. One that is there but cannot be read
// (not a plain file, no permission, no handle left) is not missing: its open
// ends the run with the error report, rather than a report of no matches.
bool FileCanOpen(const Str255& name) {
    dos::TextFile file;
    int err = dos::OpenText(file, name.view());
    if (err == dos::ErrNone) dos::CloseText(file);
    return err != dos::ErrFileNotFound && err != dos::ErrPathNotFound;
}

void PrintCallerText(const Str255& text) {
    std::string_view rest = text.view();
    while (!rest.empty()) {
        size_t cut = rest.find_first_of(std::string_view("@\x01", 2));
        if (cut == std::string_view::npos) {
            PrintText(rest);
            break;
        }
        if (rest[cut] == CtrlA) {
            if (cut > 0) PrintText(rest.substr(0, cut));
            RawText(rest.substr(cut, 1));
        } else {
            PrintText(rest.substr(0, cut + 1));
        }
        rest.remove_prefix(cut + 1);
    }
}

namespace {

void AppendBlanks(Str255& line, size_t n) {
    size_t at = line.size();
    // Blanks beyond the line's capacity are dropped, which keeps the memset inside the buffer and
    // the new length within its one byte.
    n = std::min(n, line.capacity() - at);
    std::memset(line.chars + at, ' ', n);
    line.length = static_cast<uint8_t>(at + n);
}

}  // namespace

void AppendRight(Str255& line, std::string_view text, size_t width) {
    text = text.substr(0, width);
    line.append(text);
    AppendBlanks(line, width - text.size());
}

void AppendLeft(Str255& line, std::string_view text, size_t width) {
    // Dropping the front first keeps the subtraction below from going under zero. "12345" at width
    // 3 leaves "345" and no blanks.
    if (text.size() > width) text.remove_prefix(text.size() - width);
    AppendBlanks(line, width - text.size());
    line.append(text);
}

Str255 PadRight(const Str255& text, int width) {
    Str255 result;
    // A negative width would turn into a huge size_t, so zero and below give an empty text.
    if (width > 0) AppendRight(result, text.view(), size_t(width));
    return result;
}

Str255 PadLeft(const Str255& text, int width) {
    Str255 result;
    if (width > 0) AppendLeft(result, text.view(), size_t(width));
    return result;
}

void LoadColours() {
    FrameColour = "@X01";
    HeadColour = "@X03";
    TextColour = "@X07";
    ValueColour = "@X0F";
    // The colour file is optional: one that is missing or does not open as a
    // text file (no right to read it, not a plain file) leaves the defaults.
    dos::TextFile file;
    if (dos::OpenText(file, ColourFile) != dos::ErrNone) return;
    // The order of this list is the order of the file's lines, so moving an entry changes which
    // line sets which colour.
    for (ShortString<4>* colour : {&FrameColour, &HeadColour, &TextColour, &ValueColour}) {
        std::string line;
        // Past the end of the file the line stays empty, and that colour becomes empty rather than
        // keeping its default.
        if (!dos::TextEof(file)) dos::CheckIo(dos::ReadLine(file, line));
        *colour = line;
    }
    dos::CheckIo(dos::CloseText(file));
}

void RunFiltrace() {
    UartReset();
    StartDoor();
    NoteCaller();
    LoadColours();

    LineCount = 2;
    MatchCount = 0;
    PrintLine("@CLS@");
    AskFileName();
    while (!SearchName.empty()) {
        ReportQuery();
        PrintLine("@CLS@");
        AskFileName();
        LineCount = 2;
        MatchCount = 0;
    }

    PrintLine("");
    PrintLine(Banner);
    PrintLine("");
    CloseDoor();
    dos::Halt(0);
}

int FiltraceMain(int argc, char** argv) {
    Command command = ReadCommand(argc, argv);
    switch (command.kind) {
        case CommandKind::Help:
            std::fputs(HelpText(), stdout);
            return 0;
        case CommandKind::Version:
            std::printf("Filtrace %s\n", FiltraceVersion);
            return 0;
        case CommandKind::Misused:
            machine::TellSysop("filtrace: " + command.problem +
                               " (filtrace --help shows the usage)");
            return 1;
        case CommandKind::Attach:
            return machine::AttachConsole(command.attachPath);
        case CommandKind::Records:
            return RecordsCommand(command.toolArgs);
        case CommandKind::Node:
            return NodeCommand(command.toolArgs);
        case CommandKind::Nodes:
            return NodesCommand(command.toolArgs);
        case CommandKind::Check:
            return CheckCommand(command.toolArgs);
        case CommandKind::Door:
            break;
    }

    // The lock comes before the machine starts, so that a door refused for a
    // busy node leaves the running door's terminal and files alone.
    machine::HoldEndSignals();
    std::string message;
    int node = 0;
    if (command.poolFirst != 0) {
        bool busy = false;
        node = LockFreeNode(command.poolFirst, command.poolLast, message, busy);
        if (node == 0) {
            machine::TellSysop(message);
            if (busy) machine::TellCallerBusy();
            return 1;
        }
        command.params.insert(command.params.begin(), std::to_string(node));
    } else if (!command.params.empty()) {
        int16_t asked = TextToNum(command.params[0]);
        if (asked >= 1 && asked <= 225) {
            node = asked;
            NodeLockResult lock = LockNode(node, message);
            if (lock == NodeLockResult::Busy || lock == NodeLockResult::Failed) {
                machine::TellSysop(message);
                if (lock == NodeLockResult::Busy) machine::TellCallerBusy();
                return 1;
            }
            // No CONFIG: the door's screen says so, this says where it looked.
            if (lock == NodeLockResult::Skipped)
                machine::TellSysopAtEnd(MissingConfigHint(command.params[0]));
        }
    }
    if (node != 0) PutNodeInSettings(node);

    // A setting the machine cannot take is refused before it starts (and
    // before the call is recorded); one it does not know is only named.
    bool refused = false;
    for (const machine::SettingProblem& problem : machine::CheckSettings()) {
        machine::TellSysop("filtrace: " + problem.Text());
        refused = refused || !problem.unknown;
    }
    if (refused) return 1;
    if (node != 0)
        machine::RecordCall({node, CallLogPath(node), NodeFileBesideLock("NODEINFO", node)});

    std::vector<char*> doorArgv{argv[0]};
    for (std::string& param : command.params)
        doorArgv.push_back(param.data());
    doorArgv.push_back(nullptr);
    machine::PowerOn(int(doorArgv.size()) - 1, doorArgv.data());
    RunFiltrace();
}

void ResetFiltrace() {
    FrameColour.clear();
    HeadColour.clear();
    TextColour.clear();
    ValueColour.clear();
    SearchName.clear();
    LineCount = 0;
    MatchCount = 0;
    DownloadCount = 0;
    CpsTotal = 0;
}
