// Running the built door as a BBS would: a child process with its own
// environment and inherited descriptors, the caller's end of each kind of
// host line, a terminal emulator that reads what the caller receives, and a
// time limit on every wait so that no test can hang.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/fixture/fixture.h"

namespace e2e {

// The limit for any one wait of a test, in milliseconds.
constexpr int WaitLimitMs = 15000;
// A door that has slept this long without once waking waits for input the
// test has not given: what a wait expects of it can no longer come. Its own
// short waits (a hang-up's three seconds at most) stay below it.
constexpr int IdleLimitMs = 5000;

// --- the door process ---------------------------------------------------

struct DoorOptions {
    std::string program;                                   // FILTRACE_BINARY when empty
    std::vector<std::string> args{"1"};                    // after the program name
    std::vector<std::pair<std::string, std::string>> env;  // set or replaced
    std::vector<std::string> unset;                        // removed from the inherited environment
    std::string cwd;                                       // the test's own when empty
    std::vector<std::pair<int, int>> fds;                  // child descriptor <- parent descriptor
};

class Process {
  public:
    Process() = default;
    ~Process();  // a child still running is killed
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts the program; standard error goes into a pipe unless options.fds
    // hands descriptor 2 over. False (with the reason in Error()) on failure.
    bool Start(const DoorOptions& options);
    // The exit code, or nullopt when the child did not end in time (it is then
    // killed) or ended by a signal.
    std::optional<int> Wait(int limitMs = WaitLimitMs);
    bool Running();
    void Kill();
    pid_t Pid() const { return pid_; }
    const std::string& Error() const { return error_; }
    // What the child wrote to standard error so far.
    const std::string& Stderr();
    // Seconds of CPU (user and system) the running child has used.
    double CpuSeconds() const;

  private:
    pid_t pid_ = -1;
    int stderrFd_ = -1;
    int status_ = 0;
    bool ended_ = false;
    std::string stderr_;
    std::string error_;
    void DrainStderr();
};

// --- a door that a wait watches --------------------------------------------

// Ends a wait for the door's output early: once the door has ended, or (with
// idleEnds) once it has slept since the wait began for IdleLimitMs without
// waking. A door of the test's own is watched through its Process; a door
// that another program started, by its process number.
class DoorWatch {
  public:
    DoorWatch() = default;
    explicit DoorWatch(Process& door, bool idleEnds = true) : door_(&door), idleEnds_(idleEnds) {}
    DoorWatch(pid_t pid, bool idleEnds) : pid_(pid), idleEnds_(idleEnds) {}
    bool Watching() const { return door_ != nullptr || pid_ > 0; }
    // A wait begins: the door's sleep is counted from here.
    void Begin();
    // Why the awaited output can no longer come ("the door has ended", "the
    // door sleeps, waiting for input"); empty while it can.
    std::string Hopeless();
    bool Ended();

  private:
    Process* door_ = nullptr;
    pid_t pid_ = -1;
    bool idleEnds_ = true;
    std::string wakes_;  // the door's count of sleeps, as last seen
    int64_t asleepSince_ = 0;
};

// The process that runs the door among the descendants of a process (the
// door under a shell or a wrapper), or -1.
pid_t FindDoorProcess(pid_t ancestor);

// --- what the caller's terminal shows ---------------------------------------

// One cell as an 80-column ANSI terminal draws it, with the colours named as
// PC text colours (0 black, 1 blue, ... 7 light grey, 8 to 15 the bright forms,
// the bold attribute counted as bright); -1 for the terminal's default colour.
struct Cell {
    std::string glyph;  // UTF-8, a blank for an empty cell
    int fg = -1;
    int bg = -1;
    bool blink = false;
};

class Terminal {
  public:
    explicit Terminal(int rows = 25, int cols = 80, bool utf8 = false);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void Feed(std::string_view bytes);
    int Rows() const { return rows_; }
    std::string Row(int row) const;  // from 0, trailing blanks trimmed
    std::string Text() const;        // every row, each ending in a line feed
    Cell At(int row, int col) const;
    // The first row and column where the text stands, or nullopt.
    std::optional<std::pair<int, int>> Find(std::string_view text) const;
    std::pair<int, int> Cursor() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int rows_, cols_;
};

// True when the terminal emulator is built in; without it Terminal keeps
// only the raw bytes and Row/At report nothing.
bool HaveTerminal();

// --- the caller's end of the line -------------------------------------------

class CallerLine {
  public:
    CallerLine() = default;
    CallerLine(int readFd, int writeFd);  // takes both (they may be the same)
    ~CallerLine();
    CallerLine(const CallerLine&) = delete;
    CallerLine& operator=(const CallerLine&) = delete;
    void Adopt(int readFd, int writeFd);

    bool Open() const { return readFd_ >= 0; }
    int ReadFd() const { return readFd_; }
    bool Send(std::string_view bytes);
    // Reads until the received bytes from offset on contain the text; false
    // when the limit passes, the line ends, or the watched door has ended
    // (after what it sent is read) or waits for input (the reason then goes
    // to standard error).
    bool ReadUntil(std::string_view text, int limitMs = WaitLimitMs, size_t from = 0);
    void WatchDoor(Process& door, bool idleEnds = true) { watch_ = DoorWatch(door, idleEnds); }
    void WatchDoor(const DoorWatch& watch) { watch_ = watch; }
    // Reads whatever arrives within the time; false when the line ended.
    bool ReadFor(int ms);
    // True when the door's side has closed or shut the line down; waits at
    // most limitMs for the news.
    bool SawHangup(int limitMs = 0);
    void Hangup();  // the caller drops the line

    const std::string& Received() const { return received_; }
    Terminal& Screen() { return *screen_; }
    // A caller whose terminal speaks UTF-8 (starts the screen afresh).
    void SetUtf8(bool on) { screen_ = std::make_unique<Terminal>(25, 80, on); }
    // Telnet commands are taken out of what reaches Received and the screen;
    // the caller lets the door take the options it offers and takes none.
    void SetTelnet(bool on) { telnet_ = on; }

  private:
    int readFd_ = -1;
    int writeFd_ = -1;
    bool eof_ = false;
    bool telnet_ = false;
    DoorWatch watch_;
    std::string pendingTelnet_;
    std::string received_;
    std::unique_ptr<Terminal> screen_ = std::make_unique<Terminal>();
    bool Pump(int ms);
    std::string StripTelnet(std::string_view bytes);
};

// --- host ends of a serial port ----------------------------------------------

enum class HostEnd { SocketPair, Tcp, Stdio, Pty };
const char* HostEndName(HostEnd end);

using ::FreeTcpPort;
// Connects to 127.0.0.1:port, retrying until the door listens; -1 on time out.
int ConnectTcp(int port, int limitMs = WaitLimitMs);
// Waits until something listens on 127.0.0.1:port without connecting to it,
// for a client that must make the call's one connection itself.
bool WaitListening(int port, int limitMs = WaitLimitMs);

// Two ptys joined by socat: the door opens one, the caller the other.
class PtyPair {
  public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    bool Start();
    const std::string& DoorSide() const { return doorSide_; }
    const std::string& CallerSide() const { return callerSide_; }
    // The line goes dead on both sides, as when the modems lose each other.
    void Stop() { socat_.Kill(); }

  private:
    Process socat_;
    int logFd_ = -1;
    std::string doorSide_, callerSide_;
};

// One serial line between the door and a test caller over a given host end.
// Prepare() before the door starts (it sets DOS_COM<port> and hands over
// descriptors); Connect() after (TCP waits for the door to listen). The line
// also keeps a copy of the door's end where the BBS would (socket pair, stdio,
// pty), so that after the door has ended the test can tell whether it hung up.
class SerialLine {
  public:
    explicit SerialLine(HostEnd end, std::string suffix = "")
        : end_(end), suffix_(std::move(suffix)) {}
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    bool Prepare(DoorOptions& options, int port = 1);
    bool Connect(int limitMs = WaitLimitMs);
    CallerLine& Caller() { return caller_; }
    // The caller drops the line. Closing the caller's pty leaves socat and the
    // door's pty up, so there the line between them goes too.
    void Hangup();
    HostEnd End() const { return end_; }
    int TcpPort() const { return tcpPort_; }
    // The test holds the door's end, so a line the door left up stays up.
    bool HoldsDoorEnd() const { return heldDoorEnd_ >= 0; }
    // Socket buffers of about this many bytes on the caller's end and, for a
    // socket pair, the door's (after Prepare; for TCP after Connect), so that
    // a caller who stops reading fills the line soon.
    bool ShrinkBuffers(int bytes);
    const std::string& Error() const { return error_; }

  private:
    HostEnd end_;
    std::string suffix_;
    CallerLine caller_;
    PtyPair pty_;
    int heldDoorEnd_ = -1;
    int tcpPort_ = 0;
    int pendingCaller_ = -1;
    std::string error_;
};

// --- a tmux server of the test's own ---------------------------------------

class Tmux {
  public:
    // conf: more lines for the server's configuration file.
    explicit Tmux(const std::string& conf = "");
    ~Tmux();  // the server and its panes end
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // A detached session (80x25 unless told) running the command through sh -c.
    bool Start(const std::string& command,
               const std::vector<std::pair<std::string, std::string>>& env = {}, int cols = 80,
               int rows = 25);
    bool SendKeys(const std::vector<std::string>& keys);  // tmux send-keys words
    bool SendLiteral(std::string_view text);              // send-keys -l
    std::string Capture(bool escapes = false);            // the visible pane
    std::string CaptureHistory();                         // the pane's history, then the pane
    // Captures until the pane shows the text; false when the limit passes,
    // the pane's program has ended, or the watched door has ended (a moment
    // later, for what the pane's shell prints then) or waits for input.
    bool WaitFor(std::string_view text, int limitMs = WaitLimitMs);
    // The door whose output the waits expect: one of the test's own beside
    // the pane (the pane runs its caller or sysop), or the one the pane runs.
    void WatchDoor(Process& door, bool idleEnds = true) { watch_ = DoorWatch(door, idleEnds); }
    void WatchPaneDoor(bool idleEnds = true) {
        paneDoor_ = true;
        paneDoorIdleEnds_ = idleEnds;
    }
    // A watch of the door that the pane runs, for a caller's waits: the door
    // is looked for until the limit passes (no door: a watch of nothing).
    DoorWatch PaneDoor(bool idleEnds = true, int limitMs = WaitLimitMs);
    // The pane as a terminal draws it, colours included.
    void Draw(Terminal& screen);

  private:
    std::string socket_;
    bool started_ = false;
    DoorWatch watch_;
    bool paneDoor_ = false;
    bool paneDoorIdleEnds_ = true;
    pid_t panePid_ = -1;
    bool PaneDead();
    int Run(const std::vector<std::string>& args, std::string* out = nullptr);
};

// --- a BBS node for the door ---------------------------------------------------

// A fixture tree whose caller logged on just now (so the clock of the run does
// not eat the time left), a string table with plain prompts, a directory for
// the door to run in and a file for the local screen's dump.
class DoorNode {
  public:
    static constexpr const char* MorePromptText = "-- more --";
    static constexpr const char* PagePromptText = "Continue (Y/n/ns)?";

    DoorNode();
    ~DoorNode();
    DoorNode(const DoorNode&) = delete;
    DoorNode& operator=(const DoorNode&) = delete;

    // A serial node: ComSpeed, ComDriver (1 FOSSIL, 2 UART), ComPort.
    void SetSerial(int driver, int32_t speed = 38400, int port = 1);
    // Writes CONFIG.<n>, VELDOOR.<n> and STRS1.<n> as they now stand; the
    // door record of a node other than 1 names that node.
    void Write(int n = 1);
    // The process number in node n's lock file while the lock is held, or -1
    // when the lock is free.
    int LockHolder(int n) const;
    // The environment of a door run on this node: VELDAN, drive C:, no
    // console, the screen dump; DOS_COMn, DOS_FOSSIL and DOS_KEYBOARD unset.
    DoorOptions Options(std::vector<std::string> args = {"1"}) const;
    std::string Dump() const;        // the local screen as the door left it
    std::string NodeStatus() const;  // NODE.1 as the door wrote it

    fixture::BbsTree tree;
    std::string doorDir;
    std::string dumpPath;
    std::string morePrompt = MorePromptText;  // string 71 as Write writes it
};

// The door run under faketime from the moment given (faketime's -f form,
// "@1996-03-07 12:00:52" or with " x10" for a faster clock).
void UnderFaketime(DoorOptions& options, const std::string& moment);

// Local time of day as hh:mm:ss.
std::string ClockNow();
size_t CountOf(std::string_view text, std::string_view part);
// The text's lines without their line feeds (a dump, a captured pane).
std::vector<std::string> Lines(const std::string& text);

// --- small helpers -----------------------------------------------------------

std::string TempDir(std::string_view tag);  // a fresh directory under TMPDIR or /tmp
void RemoveTree(const std::string& path);
std::string ReadHostFile(const std::string& path);
bool ProgramOnPath(const std::string& name);
void SleepMs(int ms);
int64_t NowUs();  // monotonic

}  // namespace e2e
