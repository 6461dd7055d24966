// The end-to-end harness: child processes, caller lines, a terminal emulator
// for the caller's screen, socat ptys and tmux.
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef FILTRACE_HAVE_VTERM
#include <vterm.h>
#endif

extern char** environ;

namespace e2e {

namespace {

// A write to a caller line that the door already closed must fail, not end
// the test program.
const bool sigpipeIgnored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string KeyOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

// --- small helpers -----------------------------------------------------------

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string TempDir(std::string_view tag) {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/e2e-" + std::string(tag) + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return {};
    return buffer.data();
}

void RemoveTree(const std::string& path) {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

bool ProgramOnPath(const std::string& name) {
    return !FindProgram(name).empty();
}

// --- Process -------------------------------------------------------------------

Process::~Process() {
    Kill();
}

bool Process::Start(const DoorOptions& options) {
    std::string program = options.program.empty() ? FILTRACE_BINARY : options.program;
    program = FindProgram(program);
    if (program.empty()) {
        error_ = "program not found: " + options.program;
        return false;
    }
    std::vector<std::string> args{program};
    args.insert(args.end(), options.args.begin(), options.args.end());

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = KeyOf(entry);
        bool drop = false;
        for (const auto& u : options.unset)
            drop = drop || u == key;
        for (const auto& [k, v] : options.env)
            drop = drop || k == key;
        if (!drop) env.push_back(entry);
    }
    for (const auto& [k, v] : options.env)
        env.push_back(k + "=" + v);

    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    bool stderrGiven = false;
    for (const auto& [child, parent] : options.fds)
        stderrGiven = stderrGiven || child == 2;
    int errPipe[2] = {-1, -1};
    if (!stderrGiven && pipe2(errPipe, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + strerror(errno);
        return false;
    }
    std::vector<int> targets, sources;
    for (const auto& [child, parent] : options.fds) {
        targets.push_back(child);
        sources.push_back(parent);
    }
    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

    pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + strerror(errno);
        CloseFd(errPipe[0]);
        CloseFd(errPipe[1]);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. Sources move out of
        // the way first, so that no target overwrites a later source.
        std::vector<int>& moved = sources;
        for (size_t i = 0; i < moved.size(); ++i)
            moved[i] = fcntl(moved[i], F_DUPFD, 200 + int(i));
        for (size_t i = 0; i < moved.size(); ++i)
            dup2(moved[i], targets[i]);
        if (errPipe[1] >= 0) dup2(errPipe[1], 2);
        for (int fd = 3; fd < 1024; ++fd) {
            bool keep = false;
            for (int t : targets)
                keep = keep || t == fd;
            if (!keep) close(fd);
        }
        signal(SIGPIPE, SIG_DFL);
        if (cwd && chdir(cwd) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    pid_ = pid;
    ended_ = false;
    CloseFd(errPipe[1]);
    stderrFd_ = errPipe[0];
    if (stderrFd_ >= 0) fcntl(stderrFd_, F_SETFL, O_NONBLOCK);
    return true;
}

void Process::DrainStderr() {
    if (stderrFd_ < 0) return;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(stderrFd_, buffer, sizeof buffer);
        if (n > 0) {
            stderr_.append(buffer, size_t(n));
            continue;
        }
        if (n == 0) CloseFd(stderrFd_);
        return;
    }
}

const std::string& Process::Stderr() {
    DrainStderr();
    return stderr_;
}

bool Process::Running() {
    if (pid_ < 0 || ended_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        ended_ = true;
        DrainStderr();
        return false;
    }
    return true;
}

std::optional<int> Process::Wait(int limitMs) {
    if (pid_ < 0) return std::nullopt;
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    while (Running()) {
        if (NowUs() > deadline) {
            Kill();
            return std::nullopt;
        }
        DrainStderr();
        SleepMs(2);
    }
    DrainStderr();
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return std::nullopt;
}

void Process::Kill() {
    if (pid_ >= 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        ended_ = true;
    }
    DrainStderr();
    CloseFd(stderrFd_);
}

double Process::CpuSeconds() const {
    return pid_ < 0 ? 0 : fixture::ProcessCpuSeconds(pid_);
}

// --- Terminal --------------------------------------------------------------------

namespace {
// ANSI colour numbers 0 to 7 as PC text colours.
constexpr int AnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Utf8(uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}
}  // namespace

bool HaveTerminal() {
#ifdef FILTRACE_HAVE_VTERM
    return true;
#else
    return false;
#endif
}

struct Terminal::Impl {
#ifdef FILTRACE_HAVE_VTERM
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
#endif
};

Terminal::Terminal(int rows, int cols, bool utf8)
    : impl_(std::make_unique<Impl>()), rows_(rows), cols_(cols) {
#ifdef FILTRACE_HAVE_VTERM
    impl_->vt = vterm_new(rows, cols);
    vterm_set_utf8(impl_->vt, utf8 ? 1 : 0);
    impl_->screen = vterm_obtain_screen(impl_->vt);
    vterm_screen_reset(impl_->screen, 1);
#else
    (void)utf8;
#endif
}

Terminal::~Terminal() {
#ifdef FILTRACE_HAVE_VTERM
    if (impl_->vt) vterm_free(impl_->vt);
#endif
}

void Terminal::Feed(std::string_view bytes) {
#ifdef FILTRACE_HAVE_VTERM
    if (!bytes.empty()) vterm_input_write(impl_->vt, bytes.data(), bytes.size());
#else
    (void)bytes;
#endif
}

Cell Terminal::At(int row, int col) const {
    Cell cell;
    cell.glyph = " ";
#ifdef FILTRACE_HAVE_VTERM
    VTermScreenCell c{};
    if (!vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &c)) return cell;
    if (c.chars[0]) {
        cell.glyph.clear();
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
            cell.glyph += Utf8(c.chars[i]);
    }
    auto pc = [](const VTermColor& colour, bool isDefault) {
        if (isDefault || !VTERM_COLOR_IS_INDEXED(&colour)) return -1;
        int idx = colour.indexed.idx;
        return idx < 8 ? AnsiToPc[idx] : idx < 16 ? AnsiToPc[idx - 8] + 8 : -1;
    };
    cell.fg = pc(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
    cell.bg = pc(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
    if (c.attrs.bold && cell.fg >= 0 && cell.fg < 8) cell.fg += 8;
    if (c.attrs.bold && cell.fg < 0) cell.fg = 15;
    cell.blink = c.attrs.blink;
#else
    (void)row;
    (void)col;
#endif
    return cell;
}

std::string Terminal::Row(int row) const {
    std::string out;
    for (int col = 0; col < cols_; ++col)
        out += At(row, col).glyph;
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string Terminal::Text() const {
    std::string out;
    for (int row = 0; row < rows_; ++row)
        out += Row(row) + "\n";
    return out;
}

std::optional<std::pair<int, int>> Terminal::Find(std::string_view text) const {
    for (int row = 0; row < rows_; ++row) {
        // Columns count cells, so the row is searched cell by cell.
        std::vector<std::string> cells;
        for (int col = 0; col < cols_; ++col)
            cells.push_back(At(row, col).glyph);
        for (int col = 0; col < cols_; ++col) {
            std::string joined;
            for (int k = col; k < cols_ && joined.size() < text.size(); ++k)
                joined += cells[k];
            if (joined.compare(0, text.size(), text) == 0) return std::make_pair(row, col);
        }
    }
    return std::nullopt;
}

std::pair<int, int> Terminal::Cursor() const {
#ifdef FILTRACE_HAVE_VTERM
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return {pos.row, pos.col};
#else
    return {0, 0};
#endif
}

// --- CallerLine ------------------------------------------------------------------

CallerLine::CallerLine(int readFd, int writeFd) {
    Adopt(readFd, writeFd);
}

CallerLine::~CallerLine() {
    Hangup();
}

void CallerLine::Adopt(int readFd, int writeFd) {
    Hangup();
    readFd_ = readFd;
    writeFd_ = writeFd;
    eof_ = false;
    // Non-blocking, so that a send into a full line waits only within its limit.
    for (int fd : {readFd_, writeFd_})
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void CallerLine::Hangup() {
    if (writeFd_ >= 0 && writeFd_ != readFd_) close(writeFd_);
    CloseFd(readFd_);
    writeFd_ = -1;
}

bool CallerLine::Send(std::string_view bytes) {
    int64_t deadline = NowUs() + int64_t(WaitLimitMs) * 1000;
    while (!bytes.empty()) {
        if (writeFd_ < 0) return false;
        ssize_t n = write(writeFd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (NowUs() > deadline) return false;
        // Keep reading while the door's output fills the other direction.
        Pump(1);
    }
    return true;
}

std::string CallerLine::StripTelnet(std::string_view bytes) {
    constexpr uint8_t Iac = 255, Se = 240, Sb = 250, Will = 251, Wont = 252, Do = 253, Dont = 254;
    pendingTelnet_.append(bytes);
    std::string out;
    size_t i = 0;
    const std::string& in = pendingTelnet_;
    while (i < in.size()) {
        uint8_t c = uint8_t(in[i]);
        if (c != Iac) {
            out += char(c);
            ++i;
            continue;
        }
        if (i + 1 >= in.size()) break;
        uint8_t cmd = uint8_t(in[i + 1]);
        if (cmd == Iac) {
            out += char(Iac);
            i += 2;
        } else if (cmd >= Will && cmd <= Dont) {
            if (i + 2 >= in.size()) break;
            uint8_t option = uint8_t(in[i + 2]);
            // A plain client: it lets the door echo and drop go-ahead, and
            // takes on no option itself.
            char answer[3] = {char(Iac),
                              char(cmd == Will ? Do
                                   : cmd == Do ? Wont
                                               : 0),
                              char(option)};
            if (cmd == Will || cmd == Do) (void)!write(writeFd_, answer, 3);
            i += 3;
        } else if (cmd == Sb) {
            size_t end = in.find(std::string{char(Iac), char(Se)}, i + 2);
            if (end == std::string::npos) break;
            i = end + 2;
        } else {
            i += 2;
        }
    }
    pendingTelnet_.erase(0, i);
    return out;
}

bool CallerLine::Pump(int ms) {
    if (readFd_ < 0 || eof_) return false;
    pollfd p{readFd_, POLLIN, 0};
    int r = poll(&p, 1, ms);
    if (r <= 0) return r == 0;
    char buffer[65536];
    ssize_t n = read(readFd_, buffer, sizeof buffer);
    if (n <= 0) {
        // EOF on a socket or pipe, EIO on a pty whose other side has gone.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) eof_ = true;
        return !eof_;
    }
    std::string_view bytes(buffer, size_t(n));
    std::string plain = telnet_ ? StripTelnet(bytes) : std::string(bytes);
    received_ += plain;
    screen_->Feed(plain);
    return true;
}

bool CallerLine::ReadUntil(std::string_view text, int limitMs, size_t from) {
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    while (received_.find(text, from) == std::string::npos) {
        if (eof_ || readFd_ < 0 || NowUs() > deadline) return false;
        Pump(5);
    }
    return true;
}

bool CallerLine::ReadFor(int ms) {
    int64_t deadline = NowUs() + int64_t(ms) * 1000;
    while (NowUs() < deadline && !eof_ && readFd_ >= 0)
        Pump(1);
    return !eof_;
}

bool CallerLine::SawHangup(int limitMs) {
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    do {
        if (readFd_ < 0) return true;
        Pump(1);
    } while (!eof_ && NowUs() < deadline);
    return eof_;
}

// --- host ends -------------------------------------------------------------------

const char* HostEndName(HostEnd end) {
    switch (end) {
        case HostEnd::SocketPair:
            return "SocketPair";
        case HostEnd::Tcp:
            return "Tcp";
        case HostEnd::Stdio:
            return "Stdio";
        case HostEnd::Pty:
            return "Pty";
    }
    return "?";
}

int FreeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

int ConnectTcp(int port, int limitMs) {
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    do {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        close(fd);
        SleepMs(10);
    } while (NowUs() < deadline);
    return -1;
}

bool WaitListening(int port, int limitMs) {
    // /proc/net/tcp lists "local_address rem_address st" in hex: 0100007F:PORT, state 0A.
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, ":%04X 00000000:0000 0A", port);
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    do {
        std::ifstream table("/proc/net/tcp");
        std::string row;
        while (std::getline(table, row))
            if (row.find(wanted) != std::string::npos) return true;
        SleepMs(10);
    } while (NowUs() < deadline);
    return false;
}

PtyPair::~PtyPair() {
    socat_.Kill();
    CloseFd(logFd_);
}

bool PtyPair::Start() {
    DoorOptions options;
    options.program = "socat";
    options.args = {"-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"};
    if (!socat_.Start(options)) return false;
    int64_t deadline = NowUs() + int64_t(WaitLimitMs) * 1000;
    std::vector<std::string> names;
    while (names.size() < 2 && NowUs() < deadline && socat_.Running()) {
        names.clear();
        std::istringstream lines(socat_.Stderr());
        std::string line;
        while (std::getline(lines, line)) {
            size_t at = line.find("PTY is ");
            if (at != std::string::npos) names.push_back(line.substr(at + 7));
        }
        // The second name is whole only once the transfer loop has begun.
        if (socat_.Stderr().find("starting data transfer loop") == std::string::npos) names.clear();
        if (names.size() < 2) SleepMs(5);
    }
    if (names.size() < 2) return false;
    doorSide_ = names[0];
    callerSide_ = names[1];
    return true;
}

SerialLine::~SerialLine() {
    CloseFd(heldDoorEnd_);
    CloseFd(pendingCaller_);
}

bool SerialLine::Prepare(DoorOptions& options, int port) {
    std::string variable = "DOS_COM" + std::to_string(port);
    std::string value;
    switch (end_) {
        case HostEnd::SocketPair:
        case HostEnd::Stdio: {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
                error_ = std::string("socketpair: ") + strerror(errno);
                return false;
            }
            caller_.Adopt(sv[0], sv[0]);
            heldDoorEnd_ = sv[1];
            if (end_ == HostEnd::Stdio) {
                options.fds.push_back({0, sv[1]});
                options.fds.push_back({1, sv[1]});
                value = "stdio";
            } else {
                int childFd = 2 + port;
                options.fds.push_back({childFd, sv[1]});
                value = "fd:" + std::to_string(childFd);
            }
            break;
        }
        case HostEnd::Tcp:
            tcpPort_ = FreeTcpPort();
            if (tcpPort_ <= 0) {
                error_ = "no free TCP port";
                return false;
            }
            value = "tcp:127.0.0.1:" + std::to_string(tcpPort_);
            break;
        case HostEnd::Pty: {
            if (!pty_.Start()) {
                error_ = "socat did not make its two ptys";
                return false;
            }
            int caller = open(pty_.CallerSide().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            heldDoorEnd_ = open(pty_.DoorSide().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (caller < 0 || heldDoorEnd_ < 0) {
                error_ = "cannot open the ptys";
                if (caller >= 0) close(caller);
                return false;
            }
            termios t{};
            if (tcgetattr(caller, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(caller, TCSANOW, &t);
            }
            caller_.Adopt(caller, caller);
            value = pty_.DoorSide();
            break;
        }
    }
    options.env.push_back({variable, value + suffix_});
    if (suffix_.find(",telnet") != std::string::npos) caller_.SetTelnet(true);
    if (suffix_.find(",utf8") != std::string::npos) caller_.SetUtf8(true);
    return true;
}

void SerialLine::Hangup() {
    caller_.Hangup();
    if (end_ == HostEnd::Pty) pty_.Stop();
}

bool SerialLine::Connect(int limitMs) {
    if (end_ != HostEnd::Tcp) return true;
    int fd = ConnectTcp(tcpPort_, limitMs);
    if (fd < 0) {
        error_ = "the door did not listen on port " + std::to_string(tcpPort_);
        return false;
    }
    caller_.Adopt(fd, fd);
    return true;
}

// --- DoorNode ---------------------------------------------------------------------

std::string ClockNow() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[16];
    strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

size_t CountOf(std::string_view text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

DoorNode::DoorNode() {
    namespace door = fixture::door;
    tree.door.SetText(door::LogonTime, door::LogonTimeCap, ClockNow());
    doorDir = tree.HostPath("C:\\VELDAN\\DOORS\\FILTRACE");
    std::filesystem::create_directories(doorDir);
    dumpPath = tree.Root() + "/screen.dump";
}

DoorNode::~DoorNode() = default;

void DoorNode::SetSerial(int driver, int32_t speed, int port) {
    namespace config = fixture::config;
    tree.config.SetByte(config::ComDriver, uint8_t(driver));
    tree.config.SetByte(config::ComPort, uint8_t(port));
    tree.config.SetLe32(config::ComSpeed, speed);
}

void DoorNode::Write() {
    tree.WriteConfig();
    tree.WriteDoorInfo();
    std::vector<std::string> texts(200);
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = "Text " + std::to_string(i + 1);
    texts[70] = morePrompt;
    texts[71] = PagePromptText;
    tree.WriteStrings(texts);
}

DoorOptions DoorNode::Options(std::vector<std::string> args) const {
    DoorOptions options;
    options.args = std::move(args);
    options.cwd = doorDir;
    options.env = {{"VELDAN", fixture::BbsTree::Veldan},
                   {"DOS_DRIVE_C", tree.Root()},
                   {"DOS_CONSOLE", "none"},
                   {"DOS_SCREEN_DUMP", dumpPath}};
    options.unset = {"DOS_FOSSIL", "DOS_KEYBOARD"};
    for (int port = 1; port <= 8; ++port)
        options.unset.push_back("DOS_COM" + std::to_string(port));
    return options;
}

std::string DoorNode::Dump() const {
    return ReadHostFile(dumpPath);
}

std::string DoorNode::NodeStatus() const {
    return tree.ReadFile(std::string(fixture::BbsTree::NodeDir) + "\\NODE.1");
}

// --- Tmux ------------------------------------------------------------------------

Tmux::Tmux(const std::string& conf) {
    std::string dir = TempDir("tmux");
    socket_ = dir + "/socket";
    std::ofstream(dir + "/tmux.conf") << "set -g remain-on-exit on\nset -g status off\n" << conf;
}

Tmux::~Tmux() {
    if (started_) Run({"kill-server"});
    RemoveTree(socket_.substr(0, socket_.rfind('/')));
}

int Tmux::Run(const std::vector<std::string>& args, std::string* out) {
    std::string dir = socket_.substr(0, socket_.rfind('/'));
    DoorOptions options;
    options.program = "tmux";
    options.args = {"-S", socket_, "-f", dir + "/tmux.conf"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    options.fds.push_back({1, pipefd[1]});
    Process tmux;
    bool started = tmux.Start(options);
    close(pipefd[1]);
    std::string output;
    int64_t deadline = NowUs() + 10'000'000;
    char buffer[4096];
    for (;;) {
        pollfd p{pipefd[0], POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            ssize_t n = read(pipefd[0], buffer, sizeof buffer);
            if (n <= 0) break;
            output.append(buffer, size_t(n));
        }
        if (NowUs() > deadline) break;
    }
    close(pipefd[0]);
    if (out) *out = output;
    if (!started) return -1;
    std::optional<int> rc = tmux.Wait(5000);
    return rc ? *rc : -1;
}

bool Tmux::Start(const std::string& command,
                 const std::vector<std::pair<std::string, std::string>>& env, int cols, int rows) {
    std::vector<std::string> args{
        "new-session", "-d", "-s", "e2e", "-x", std::to_string(cols), "-y", std::to_string(rows)};
    for (const auto& [k, v] : env) {
        args.push_back("-e");
        args.push_back(k + "=" + v);
    }
    args.push_back(command);
    started_ = Run(args) == 0;
    return started_;
}

bool Tmux::SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "e2e"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Run(args) == 0;
}

bool Tmux::SendLiteral(std::string_view text) {
    return Run({"send-keys", "-t", "e2e", "-l", std::string(text)}) == 0;
}

std::string Tmux::Capture(bool escapes) {
    std::vector<std::string> args{"capture-pane", "-p", "-t", "e2e"};
    if (escapes) args.push_back("-e");
    std::string out;
    Run(args, &out);
    return out;
}

std::string Tmux::CaptureHistory() {
    std::string out;
    Run({"capture-pane", "-p", "-t", "e2e", "-S", "-", "-E", "-"}, &out);
    return out;
}

bool Tmux::WaitFor(std::string_view text, int limitMs) {
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    do {
        if (Capture().find(text) != std::string::npos) return true;
        SleepMs(50);
    } while (NowUs() < deadline);
    return false;
}

void Tmux::Draw(Terminal& screen) {
    std::string pane = Capture(true);
    std::string bytes = "\x1b[0m\x1b[H\x1b[2J";
    int row = 0;
    std::istringstream lines(pane);
    std::string line;
    while (std::getline(lines, line) && row < screen.Rows()) {
        bytes += "\x1b[" + std::to_string(row + 1) + ";1H" + line;
        ++row;
    }
    screen.Feed(bytes);
}

}  // namespace e2e
