// The machine: the one place that powers the PC on and off, in order.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// In this order: command line, signals, the BIOS data area and the video
// BIOS, text mode 3, the console (the sysop's terminal or memory only, the
// local keyboard, the screen dump), the hooks (the run-time error's line on
// the console, the console's end of the program through DOS), the serial
// ports and the FOSSIL driver over them. Power-off follows on every end of
// the program, after the kit's own exit procedures.
void PowerOn(int argc, char** argv);
// Before PowerOn, from the moment the door holds something of the host's
// (its node's lock): an end signal then waits for the door's own end instead
// of killing it with the lock left behind.
void HoldEndSignals();

// The host's record of a call, from what the door tells it: a state file
// for a lister while the call lasts, and one line in a call log at its end.
struct CallPlaces {
    int node = 0;
    std::string logPath;    // the call log, appended to; empty: no log
    std::string statePath;  // the node's state while the call lasts; empty: none
};
// Before PowerOn: the call begins now.
void RecordCall(const CallPlaces& places);
// Once the door knows them: the caller, the driver ("FOSSIL", "UART" or
// "local"), the COM port of a serial call (0 for a local one), the minutes
// the caller has left now.
struct CallerFacts {
    std::string name;  // as the BBS wrote it (code page 437)
    std::string driver;
    int port = 0;
    int minutesLeft = 0;
};
void NoteCaller(const CallerFacts& caller);
// The reason the door showed for the end of the call, before power-off.
void NoteCallEnd(const std::string& reason);

// Every part back at its power-on state, without the host's ends (tests).
void Reset();

// Every line is busy: the caller on the door's inherited line (standard I/O
// or fd:N) hears the sysop's busy text or the built-in one before the
// close. Also before PowerOn; nothing for a caller on a device or tcp: line.
void TellCallerBusy();

// A line for the sysop on standard error, unless that is the caller's line
// (a door under inetd has its caller on all three). Also before PowerOn.
void TellSysop(const std::string& line);

// A line for the sysop on standard error when the run ends with exit code
// 1 (a broken start), after the door's own last line.
void TellSysopAtEnd(const std::string& line);

// The sysop's side of DOS_CONSOLE=unix:PATH: this process's terminal shows
// and drives the console of the door listening at path until the sysop
// detaches or the door ends. Gives the program's exit code.
int AttachConsole(const std::string& path);

// The sysop's live list of nodes on this terminal (ncurses): read gives the
// rows afresh every second; Enter attaches to a row's console, h hangs up
// its door (SIGHUP) once stillThere says it holds the node. Exit code.
struct NodeListRow {
    std::string text;
    std::string detail;   // the node's line and console in full, for a narrow terminal
    std::string console;  // empty: nothing to attach to
    int pid = 0;          // 0: no door
    int node = 0;
};
struct NodeList {
    std::string header;
    std::vector<NodeListRow> rows;
};
int WatchNodes(const std::function<NodeList()>& read,
               const std::function<bool(int node, int pid)>& stillThere);
// A DOS_* setting of the environment that the machine cannot take as it
// stands, or does not read at all (unknown).
struct SettingProblem {
    std::string name, value;
    std::string problem;  // what is wrong and what is accepted
    bool unknown = false;
    // The sysop's line: NAME=VALUE: problem (NAME problem when unknown).
    std::string Text() const;
};
constexpr const char* KnownSettings =
    "DOS_DRIVE_A..DOS_DRIVE_Z, DOS_COM1..DOS_COM8, DOS_FOSSIL, DOS_CONSOLE, DOS_KEYBOARD, "
    "DOS_SCREEN_DUMP, DOS_RECORD";
// Each DOS_* setting read as the part that uses it reads it, nothing opened;
// an empty value counts as unset. In the order of the environment.
std::vector<SettingProblem> CheckSettings();

// A DOS_COMn value's problem, empty when the door takes it; with onHost, a
// device path must also be there. LineForms: the values it takes.
std::string LineProblem(const std::string& value, bool onHost);
std::string LineForms();

// A CP437 text of the BBS's files as UTF-8 for the host (bytes below 128 as
// they are), and a host's UTF-8 text as CP437 ('?' where CP437 has none).
std::string HostText(std::string_view cp437);
std::string DosText(std::string_view utf8);

}  // namespace machine
