// Power-on wires the console to the host (terminal or headless keyboard) and
// the parts to each other; power-off makes every end of the program leave the
// host as it found it: what the door sent on its lines delivered, the screen
// dump written, the terminal given back, and for a failed run its last
// message on standard error.
#include "pc/machine/machine.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pc/bios/bios.h"
#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/crt/view.h"
#include "pc/dos/dos.h"
#include "pc/fossil/fossil.h"
#include "pc/host/console/attach.h"
#include "pc/host/console/console.h"
#include "pc/host/console/keyboard_file.h"
#include "pc/host/console/node_watch.h"
#include "pc/host/console/terminal.h"
#include "pc/host/line/busy_line.h"
#include "pc/host/line/line.h"
#include "pc/host/line/utf8.h"
#include "pc/machine/call_record.h"
#include "pc/uart/uart.h"
#include "pc/video/video.h"

namespace machine {
namespace {

std::string dumpPath;
bool ended = false;
std::string endNote;

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

void WriteDump(const host::ScreenView& view) {
    if (dumpPath.empty()) return;
    int fd = open(dumpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    host::WriteScreenDump(fd, view);
    close(fd);
}

// The last non-blank row from the cursor's row up to the window's top.
std::string LastMessageLine(const host::ScreenView& view) {
    for (int row = view.cursorY; row >= crt::WindowTop() - 1 && row >= 0; --row) {
        std::string line = host::ScreenRowUtf8(view, row);
        size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos) return line;
    }
    return {};
}

// Without the blanks and the closing lines' bullet around it.
std::string Trimmed(const std::string& line) {
    constexpr std::string_view Bullet = "\u25a0 ";
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    std::string text = line.substr(start, line.find_last_not_of(' ') + 1 - start);
    return text.starts_with(Bullet) ? text.substr(Bullet.size()) : text;
}

void TellStderr(const std::string& line) {
    if (line.empty() || host::IsCallerLine(STDERR_FILENO)) return;
    WriteAll(STDERR_FILENO, line + "\n");
}

// A serial port that the door used without a host end: a FOSSIL node ends
// with "Fossil driver is not loaded.", a UART node with a lost carrier, and
// neither says which setting is missing.
void TellMissingHostEnd() {
    int port = fossil::PortWithoutHostEnd();
    if (port == 0) port = uart::PortWithoutHostEnd();
    if (port == 0) return;
    std::string com = "COM" + std::to_string(port);
    std::string set = dos::GetEnv("DOS_" + com);
    TellStderr(set.empty() ? com + " has no host end: set DOS_" + com +
                                 " to a device path, fd:N, stdio or tcp:HOST:PORT"
                           : com + " has no host end: DOS_" + com + "=" + set + " did not open");
}

// The run-time error report's line, on the local screen.
void ReportOnConsole(std::string_view line) {
    if (crt::WhereX() != 1) crt::WriteLn();
    crt::WriteLn(line);
}

// A key read that can never get its key fails as a read past the end.
void FailConsoleRead() {
    dos::RunError(dos::ErrShortRead);
}

// The parts reach upwards only through these.
void InstallHooks() {
    dos::SetConsoleHook(ReportOnConsole);
    crt::SetEndHooks(dos::Halt, FailConsoleRead);
}

// Last of the exit procedures: the lines first, so that what the door sent
// at its end still reaches the caller and terminals get their settings back;
// then the console.
void PowerOff() {
    if (ended) return;
    ended = true;
    host::CloseComLines();
    host::NoteEnding();
    crt::ShowNow();
    host::ScreenView view = crt::CurrentView();
    WriteDump(view);
    // The terminal keeps the last screen, the message with it.
    bool shown = host::TerminalOn(STDERR_FILENO);
    host::CloseTerminal();
    host::CloseAttachConsole();
    EndCallRecord(dos::ExitCode(), dos::ExitCode() != 0 ? Trimmed(LastMessageLine(view)) : "");
    if (dos::ExitCode() != 0 && !shown) TellStderr(LastMessageLine(view));
    if (dos::ExitCode() == 1) TellStderr(endNote);
    TellMissingHostEnd();
}

// Known before any signal can come: the fallback may not look it up.
bool stderrIsCaller = false;

void WriteText(int fd, const char* text) {
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    for (size_t done = 0; done < n;) {
        ssize_t w = write(fd, text + done, n - done);
        if (w <= 0) return;
        done += size_t(w);
    }
}

// The main line did not end after a signal: the end from the signal's
// handler, which may have stopped the main line anywhere (inside malloc
// too), so nothing here allocates or takes a lock.
void SignalFallback(int sig) {
    host::TerminalEmergencyRestore();
    host::ScreenView view = crt::CurrentView();
    if (!dumpPath.empty()) {
        int fd = open(dumpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            host::WriteScreenDump(fd, view);
            close(fd);
        }
    }
    if (!stderrIsCaller) {
        WriteText(STDERR_FILENO, "Ended by ");
        WriteText(STDERR_FILENO, host::SignalName(sig));
        WriteText(STDERR_FILENO, "\n");
    }
    // The call's record allocates, which a main line stopped inside malloc
    // would never let finish: it comes last, with an alarm whose default
    // action ends the process should it hang.
    signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(2);
    EndCallRecord(128 + sig, std::string("Ended by ") + host::SignalName(sig));
}

void CrashRestore() {
    host::TerminalEmergencyRestore();
}

// The sysop's terminal: the controlling one, else standard input when that
// is a terminal; never the caller's line.
int OpenSysopTerminal(bool asked) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        const char* name = ttyname(STDIN_FILENO);
        if (name != nullptr) fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    if (fd >= 0 && host::IsCallerLine(fd)) {
        if (asked && !host::IsCallerLine(STDERR_FILENO))
            WriteAll(STDERR_FILENO,
                     "DOS_CONSOLE=tty: the terminal is the caller's line; the local screen "
                     "stays in memory\n");
        close(fd);
        return -1;
    }
    return fd;
}

void StartConsole() {
    std::string mode = dos::GetEnv("DOS_CONSOLE");
    if (mode.starts_with("unix:")) {
        std::string error;
        if (host::OpenAttachConsole(mode.substr(5), error))
            crt::AttachTerminal(true);  // drawn whenever a sysop attaches
        else
            TellStderr("DOS_CONSOLE=" + mode + ": " + error + "; the local screen stays in memory");
    } else if (mode != "none") {
        int fd = OpenSysopTerminal(mode == "tty");
        if (fd >= 0 && host::OpenTerminal(fd)) {
            crt::AttachTerminal(true);
            // A sysop's screen tall enough for it starts in 50-row mode.
            if (host::TerminalRows() >= 50) crt::TextMode(3, true);
            return;
        }
        if (fd >= 0) close(fd);
    }
    std::string keys = dos::GetEnv("DOS_KEYBOARD");
    if (!keys.empty() && !host::OpenKeyboardFile(keys) && !host::IsCallerLine(STDERR_FILENO))
        WriteAll(STDERR_FILENO, "DOS_KEYBOARD: cannot open " + keys + "\n");
}

}  // namespace

void TellSysop(const std::string& line) {
    TellStderr(line);
}

void TellCallerBusy() {
    int fd = host::InheritedCallerLine();
    if (fd < 0) return;
    std::string problem;
    std::string text = host::BusyText(problem);
    if (!problem.empty()) TellStderr(problem + "; the built-in busy line went out");
    host::TellBusy(fd, text);
}

void TellSysopAtEnd(const std::string& line) {
    endNote = line;
}

int AttachConsole(const std::string& path) {
    return host::RunAttachClient(path);
}

int WatchNodes(const std::function<NodeList()>& read,
               const std::function<bool(int node, int pid)>& stillThere) {
    auto rows = [&read] {
        NodeList list = read();
        host::WatchList shown{list.header, {}};
        for (NodeListRow& row : list.rows)
            shown.rows.push_back({std::move(row.text), std::move(row.detail),
                                  std::move(row.console), row.pid, row.node});
        return shown;
    };
    return host::RunNodeWatch(rows, stillThere);
}

void HoldEndSignals() {
    host::HoldEndSignals();
}

std::string HostText(std::string_view cp437) {
    std::string out;
    for (char c : cp437)
        host::EncodeCp437AsUtf8(static_cast<uint8_t>(c), out);
    return out;
}

std::string DosText(std::string_view utf8) {
    std::string out;
    host::Utf8Decoder decoder;
    for (char c : utf8)
        decoder.Feed(static_cast<uint8_t>(c), out);
    return out;
}

void PowerOn(int argc, char** argv) {
    // First in, so that it runs after every exit procedure the kit adds.
    dos::AddExitProc(PowerOff);
    std::atexit(PowerOff);
    dos::SetCommandLine(argc, argv);
    // A caller's line that goes away must end in an error return, not the process.
    signal(SIGPIPE, SIG_IGN);
    // What the fallback needs, before it can run.
    dumpPath = dos::GetEnv("DOS_SCREEN_DUMP");
    stderrIsCaller = host::IsCallerLine(STDERR_FILENO);
    bios::InitDataArea();
    bios::InstallVideoBios();
    crt::TextMode(3);
    host::TakeEndSignals(SignalFallback);
    StartConsole();
    InstallHooks();
    host::InstallCrashRestore(CrashRestore);
    // The serial ports (DOS_COMn) and the FOSSIL driver over them (DOS_FOSSIL).
    uart::PowerOn();
    fossil::PowerOn();
}

void Reset() {
    bus::Reset();
    video::Reset();
    crt::Reset();
    bios::Reset();
    dos::Reset();
    ResetCallRecord();
    InstallHooks();
}

}  // namespace machine
