// Measures the door on serial nodes with callers on loopback TCP, through
// each driver (FOSSIL and UART), each figure beside its floor measured in the
// same run:
//   - throughput: a report of about 10 MB sent through PrintLine, from the
//     caller's query to the report's last line, in bytes per second, with the
//     door's CPU time over the same span; floor: a plain process writing as
//     many bytes to the same kind of socket, read the same way;
//   - idle: the door waiting at its prompt with the caller on line: CPU as a
//     share of one core, wakeups a second (context switches of all its
//     threads) and private memory; floor: a process blocked in poll(); then
//     the wakeups in the second after a burst of keys has been echoed;
//     floor: a plain echo process given the same burst;
//   - nodes: that many idle doors at once (225 by default), their CPU
//     together as a share of one core; floor: as many processes in poll();
//   - echo: keys typed at the prompt (a letter, then a backspace, ...), the
//     time from each key to its whole echo, median, 99th percentile, max;
//     with --streaming N, N other doors send reports to callers who read as
//     fast as they can meanwhile, and with --cores LIST everything (doors,
//     callers, floor) runs on those cores; floor: a plain echo process on
//     the same kind of line (loopback TCP), given its keys in turn with the
//     door's and read the same way;
//   - start-up: from starting the program to the first byte of its prompt
//     on the line, and its page faults; floor: a C program that takes the same lock
//     and reads the same files, spawned alike.
//
//   serial_bench [--door PATH] [--records N] [--idle-seconds S] [--keys K]
//                [--driver 1|2] [--nodes N] [--streaming N] [--cores 0,1]
//                [--only throughput|idle|nodes|echo|startup] [--sysop-screen]
//
// --sysop-screen draws the doors' local screens on the bench's own terminal
// (run it in one), as on a node where the sysop watches the call.
//
// Targets: at least 50 MB/s through either driver; an idle door at most 1
// wakeup a second and 0.01% of a core, 225 of them at most 2% of one core;
// echo p99 at most 1.5 times the plain echo's with 20 doors streaming on 2
// cores; start-up at most 1.5 ms; at most 1 MB of private memory a door.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/fixture/fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Usage =
    "usage: serial_bench [--door PATH] [--records N] [--idle-seconds S] [--keys K]\n"
    "                    [--driver 1|2] [--nodes N] [--streaming N] [--cores 0,1]\n"
    "                    [--only throughput|idle|nodes|echo|startup] [--sysop-screen]";
constexpr const char* Prompt = "to quit: ";
constexpr const char* MoreText = "-- more --";
constexpr const char* Wanted = "BIG.ZIP";

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "serial_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string ClockNow() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[16];
    strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string DefaultDoor() {
    if (const char* env = getenv("FILTRACE_BINARY")) return env;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "filtrace").string();
}

int FreeLoopbackPort() {
    int port = fixture::FreeTcpPort();
    if (port < 0) Fail("no free port");
    return port;
}

// Time on a CPU of all a process's threads, to the nanosecond (the scheduler's
// own count: the clock ticks of /proc/PID/stat are too coarse for an idle
// door's share); falls back to the ticks where the count is not kept.
double CpuSecondsOf(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    double seconds = 0;
    bool counted = false;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) {
            seconds += double(ns) / 1e9;
            counted = true;
        }
    }
    return counted ? seconds : fixture::ProcessCpuSeconds(pid);
}

// --sysop-screen: the doors draw the local screen on the bench's terminal,
// as on a node where the sysop watches; else they run with no console.
bool sysopScreen = false;

// One run of the door on a serial node, with the bench as its caller.
struct DoorRun {
    pid_t pid = -1;
    int line = -1;
    std::string received;

    ~DoorRun() {
        if (line >= 0) close(line);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void Start(const std::string& door, const fixture::BbsTree& tree, const std::string& cwd) {
        int port = FreeLoopbackPort();
        std::string com = "tcp:127.0.0.1:" + std::to_string(port);
        pid = fork();
        if (pid < 0) Fail("fork");
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("VELDAN", fixture::BbsTree::Veldan, 1);
            setenv("DOS_DRIVE_C", tree.Root().c_str(), 1);
            setenv("DOS_COM1", com.c_str(), 1);
            unsetenv("DOS_FOSSIL");
            unsetenv("DOS_KEYBOARD");
            // The local screen on the bench's terminal, or nowhere; the
            // bench's own output may go to a file meanwhile.
            if (!sysopScreen) setenv("DOS_CONSOLE", "none", 1);
            int end = open(sysopScreen ? "/dev/tty" : "/dev/null", O_RDWR);
            if (end < 0) _exit(126);
            dup2(end, 0);
            dup2(end, 1);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            execl(door.c_str(), door.c_str(), "1", static_cast<char*>(nullptr));
            _exit(127);
        }
        int64_t deadline = NowUs() + 10'000'000;
        while (line < 0) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(uint16_t(port));
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                line = fd;
                int one = 1;
                setsockopt(line, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            } else {
                close(fd);
                if (NowUs() > deadline) Fail("the door did not listen on " + com);
                usleep(10000);
            }
        }
    }

    // Reads what is there within ms; false when the line has ended.
    bool Pump(int ms) {
        pollfd p{line, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buffer[65536];
        ssize_t n = read(line, buffer, sizeof buffer);
        if (n <= 0) return false;
        received.append(buffer, size_t(n));
        return true;
    }

    void Await(const std::string& text, size_t from = 0, int limitMs = 30000) {
        int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
        while (received.find(text, from) == std::string::npos) {
            if (!Pump(5) || NowUs() > deadline)
                Fail("waiting for \"" + text + "\"; got " + std::to_string(received.size()) +
                     " bytes, ending with: " +
                     received.substr(received.size() - std::min<size_t>(200, received.size())));
        }
    }

    void Send(const std::string& bytes) {
        if (write(line, bytes.data(), bytes.size()) != ssize_t(bytes.size())) Fail("send");
    }

    double CpuSeconds() const { return CpuSecondsOf(pid); }

    // The caller leaves with an empty answer; the door's exit code.
    int Leave() {
        Send("\r");
        int64_t deadline = NowUs() + 10'000'000;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            Pump(5);
            if (NowUs() > deadline) Fail("the door did not end after the empty answer");
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

struct Node {
    fixture::BbsTree tree;
    std::string cwd;

    Node(int driver, int records) {
        namespace config = fixture::config;
        namespace door = fixture::door;
        tree.config.SetByte(config::ComDriver, uint8_t(driver));
        tree.config.SetByte(config::ComPort, 1);
        tree.config.SetLe32(config::ComSpeed, 115200);
        tree.door.SetText(door::LogonTime, door::LogonTimeCap, ClockNow());
        tree.door.SetByte(door::UserLines, 255);
        tree.WriteConfig();
        tree.WriteDoorInfo();
        std::vector<std::string> texts(200, "");
        texts[70] = MoreText;
        texts[71] = "Continue?";
        tree.WriteStrings(texts);
        fixture::TransferEntry e;
        e.storedPath = std::string("C:\\FILES\\") + Wanted;
        e.date = "03-07-96";
        e.time = "14:05:33";
        e.userName = "A Caller With A Name";
        e.location = "Somewhere Far Away";
        e.conference = 1;
        e.cps = 3000;
        std::string data;
        std::string one = fixture::TransferRecordBytes(e).Data();
        data.reserve(one.size() * size_t(records));
        for (int i = 0; i < records; ++i)
            data += one;
        tree.WriteFile(std::string(fixture::BbsTree::DataDirPath) + "\\DOWNLOAD.DAT", data);
        cwd = tree.HostPath("C:\\VELDAN\\DOORS\\FILTRACE");
        fs::create_directories(cwd);
    }
};

const char* DriverName(int driver) {
    return driver == 1 ? "FOSSIL" : "UART";
}

double PlainWriterMBps(size_t bytes);

void Throughput(const std::string& door, int driver, int records) {
    Node node(driver, records);
    DoorRun run;
    run.Start(door, node.tree, node.cwd);
    run.Await(Prompt);
    size_t start = run.received.size();
    double cpu0 = run.CpuSeconds();
    int64_t t0 = NowUs();
    run.Send(std::string(Wanted) + "\r");
    // Every page ends at the more prompt; the caller answers at once. The
    // prompt after the summary is the report's end.
    const std::string summaryText = "Average Cps";
    size_t moreFrom = start, summaryFrom = start, summaryAt = std::string::npos;
    for (;;) {
        if (!run.Pump(5)) Fail("the line ended during the report");
        if (summaryAt == std::string::npos) {
            summaryAt = run.received.find(summaryText, summaryFrom);
            if (run.received.size() > summaryText.size())
                summaryFrom = std::max(summaryFrom, run.received.size() - summaryText.size());
        }
        size_t at = run.received.find(MoreText, moreFrom);
        if (at == std::string::npos) {
            if (run.received.size() > std::strlen(MoreText))
                moreFrom = std::max(moreFrom, run.received.size() - std::strlen(MoreText));
            continue;
        }
        moreFrom = at + 1;
        if (summaryAt != std::string::npos && summaryAt < at) break;
        run.Send(" ");
    }
    int64_t t1 = NowUs();
    double cpu1 = run.CpuSeconds();
    size_t bytes = run.received.size() - start;
    double seconds = double(t1 - t0) / 1e6;
    run.Send(" ");
    run.Await(Prompt, moreFrom);
    int code = run.Leave();
    std::printf(
        "%-6s throughput: %zu bytes in %.3f s = %.2f MB/s; door CPU %.3f s (%.0f%% of the time); "
        "plain writer (floor) %.1f MB/s; exit %d\n",
        DriverName(driver), bytes, seconds, double(bytes) / seconds / 1e6, cpu1 - cpu0,
        100 * (cpu1 - cpu0) / seconds, PlainWriterMBps(bytes), code);
}

// Context switches of every thread of a process: how often it woke.
long Wakeups(pid_t pid) {
    long total = 0;
    std::error_code ec;
    for (auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + line.find(':') + 1);
    }
    return total;
}

// Memory that each further door costs, in KB: its anonymous pages (heap,
// stacks, data it has written); the program's file pages are shared by every
// door on the host.
long PrivateKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    long kb = 0;
    while (std::getline(in, line))
        if (line.rfind("Anonymous:", 0) == 0) kb += std::atol(line.c_str() + line.find(':') + 1);
    return kb;
}

// The floor of an idle process: blocked in poll() for good. It is a program
// of its own (the bench run as FloorPollerFlag), so that its private memory
// is not the pages that a fork would share with the bench.
constexpr const char* FloorPollerFlag = "--floor-poller";
struct Poller {
    pid_t pid = -1;
    Poller() {
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execl("/proc/self/exe", "serial_bench", FloorPollerFlag, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Poller() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// A burst of keys that leaves the prompt empty: letters, then as many
// backspaces; what the prompt echoes for it.
const std::string BurstKeys = "abcdefgh\b\b\b\b\b\b\b\b";
std::string BurstEcho() {
    std::string echo = "abcdefgh";
    for (int i = 0; i < 8; ++i)
        echo += "\b \b";
    return echo;
}

// A listener on a free loopback port, for a floor process's line; its
// address in addr.
int ListenLoopback(sockaddr_in& addr, const std::string& who) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(FreeLoopbackPort()));
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1) != 0)
        Fail(who + ": listen");
    return listener;
}

// A plain process that echoes each byte it reads back: the floor of the
// echo figures. It takes its caller on the same kind of line as the door's
// (loopback TCP, no coalescing delay), so that the floor goes through the
// same network path as the door's echo, behind the same streaming traffic.
// Its process; the caller's end of the connection in fd.
pid_t StartPlainEcho(int& fd) {
    sockaddr_in addr{};
    int listener = ListenLoopback(addr, "plain echo");
    int one = 1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int line = accept(listener, nullptr, nullptr);
        if (line < 0) _exit(1);
        setsockopt(line, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char c;
        while (read(line, &c, 1) == 1)
            if (write(line, &c, 1) != 1) break;
        _exit(0);
    }
    close(listener);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        Fail("plain echo: connect");
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return pid;
}

// The plain echo's wakeups in the second after it has echoed the burst.
long PlainEchoWakeupsAfterBurst() {
    int fd;
    pid_t pid = StartPlainEcho(fd);
    if (write(fd, BurstKeys.data(), BurstKeys.size()) != ssize_t(BurstKeys.size()))
        Fail("plain echo");
    std::string back;
    while (back.size() < BurstKeys.size()) {
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) Fail("plain echo");
        back.append(buffer, size_t(n));
    }
    long wake0 = Wakeups(pid);
    usleep(1000000);
    long wakeups = Wakeups(pid) - wake0;
    close(fd);
    waitpid(pid, nullptr, 0);
    return wakeups;
}

void Idle(const std::string& door, int driver, int seconds) {
    Node node(driver, 1);
    DoorRun run;
    run.Start(door, node.tree, node.cwd);
    run.Await(Prompt);
    Poller floor;
    usleep(200000);
    double cpu0 = run.CpuSeconds(), floorCpu0 = CpuSecondsOf(floor.pid);
    long wake0 = Wakeups(run.pid), floorWake0 = Wakeups(floor.pid);
    int64_t t0 = NowUs();
    while (NowUs() - t0 < int64_t(seconds) * 1'000'000)
        run.Pump(100);
    double cpu1 = run.CpuSeconds(), floorCpu1 = CpuSecondsOf(floor.pid);
    long wake1 = Wakeups(run.pid), floorWake1 = Wakeups(floor.pid);
    double wall = double(NowUs() - t0) / 1e6;
    long kb = PrivateKb(run.pid), floorKb = PrivateKb(floor.pid);
    size_t from = run.received.size();
    run.Send(BurstKeys);
    run.Await(BurstEcho(), from, 5000);
    long burst0 = Wakeups(run.pid);
    for (int64_t b0 = NowUs(); NowUs() - b0 < 1'000'000;)
        run.Pump(100);
    long burstWakeups = Wakeups(run.pid) - burst0;
    long floorBurstWakeups = PlainEchoWakeupsAfterBurst();
    int code = run.Leave();
    std::printf(
        "%-6s idle at the prompt over %.1f s: CPU %.4f%% of a core (floor %.4f%%), %.2f wakeups/s "
        "(floor %.2f), private anonymous memory %ld KB (floor %ld KB); in the second after a "
        "burst of %zu keys was echoed %ld wakeups (floor: a plain echo, %ld); exit %d\n",
        DriverName(driver), wall, 100 * (cpu1 - cpu0) / wall, 100 * (floorCpu1 - floorCpu0) / wall,
        double(wake1 - wake0) / wall, double(floorWake1 - floorWake0) / wall, kb, floorKb,
        BurstKeys.size(), burstWakeups, floorBurstWakeups, code);
}

void Nodes(const std::string& door, int driver, int count, int seconds) {
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::unique_ptr<DoorRun>> runs;
    for (int i = 0; i < count; ++i) {
        nodes.push_back(std::make_unique<Node>(driver, 1));
        runs.push_back(std::make_unique<DoorRun>());
        runs.back()->Start(door, nodes.back()->tree, nodes.back()->cwd);
    }
    for (auto& r : runs)
        r->Await(Prompt);
    std::vector<std::unique_ptr<Poller>> floor;
    for (int i = 0; i < count; ++i)
        floor.push_back(std::make_unique<Poller>());
    usleep(500000);
    auto cpuOf = [&] {
        double door = 0, plain = 0;
        for (auto& r : runs)
            door += r->CpuSeconds();
        for (auto& f : floor)
            plain += CpuSecondsOf(f->pid);
        return std::make_pair(door, plain);
    };
    auto [d0, f0] = cpuOf();
    int64_t t0 = NowUs();
    while (NowUs() - t0 < int64_t(seconds) * 1'000'000)
        for (auto& r : runs)
            r->Pump(0);
    usleep(100000);
    auto [d1, f1] = cpuOf();
    double wall = double(NowUs() - t0) / 1e6;
    long kb = 0;
    for (auto& r : runs)
        kb += PrivateKb(r->pid);
    std::printf(
        "%-6s %d idle doors over %.1f s: CPU together %.3f%% of one core (floor %.3f%%), "
        "private anonymous memory %ld KB a door\n",
        DriverName(driver), count, wall, 100 * (d1 - d0) / wall, 100 * (f1 - f0) / wall,
        kb / std::max(1, count));
}

// A door sending reports to a caller who reads as fast as it can, until the
// bench ends (a child process of its own).
pid_t StartStreamer(const std::string& door, int driver, int records) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Node node(driver, records);
    DoorRun run;
    run.Start(door, node.tree, node.cwd);
    run.Await(Prompt);
    size_t seen = run.received.size();
    run.Send(std::string(Wanted) + "\r");
    for (;;) {
        if (!run.Pump(50)) _exit(0);
        // Answer every more prompt, and ask again at the next prompt.
        size_t more = run.received.find(MoreText, seen);
        size_t prompt = run.received.find(Prompt, seen);
        if (more != std::string::npos && (prompt == std::string::npos || more < prompt)) {
            seen = more + 1;
            run.Send(" ");
        } else if (prompt != std::string::npos) {
            seen = prompt + 1;
            run.Send(std::string(Wanted) + "\r");
        }
        if (run.received.size() > (1 << 20)) {
            size_t keep = run.received.size() - 64;
            run.received.erase(0, keep);
            seen = seen > keep ? seen - keep : 0;
        }
    }
}

struct Spread {
    double median, p99, max;
};

Spread SpreadOf(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.99), ms.back()};
}

// A key sent on a line and the time until its whole echo is back, read as
// the caller reads (a poll, then what is there): the same for door and floor.
double EchoMs(int fd, std::string& received, char key, const std::string& echo) {
    if (received.size() > 4096) received.erase(0, received.size() - 64);
    size_t from = received.size();
    int64_t t0 = NowUs();
    if (write(fd, &key, 1) != 1) Fail("echo: send");
    while (received.find(echo, from) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) Fail("echo: no answer to a key within 5 s");
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) Fail("echo: the line ended");
        received.append(buffer, size_t(n));
    }
    return double(NowUs() - t0) / 1000;
}

void Echo(const std::string& door, int driver, int keys, int streaming, int records) {
    std::vector<pid_t> streamers;
    for (int i = 0; i < streaming; ++i)
        streamers.push_back(StartStreamer(door, driver, records));
    Node node(driver, 1);
    DoorRun run;
    run.Start(door, node.tree, node.cwd);
    run.Await(Prompt);
    int plainFd;
    pid_t plainPid = StartPlainEcho(plainFd);
    std::string plainReceived;
    usleep(streaming > 0 ? 1000000 : 100000);
    // Door and floor take turns key by key (which goes first alternates), so
    // that both meet the streaming doors at the same moments.
    std::vector<double> doorMs, plainMs;
    double doorCpu0 = run.CpuSeconds(), plainCpu0 = CpuSecondsOf(plainPid);
    for (int i = 0; i < keys; ++i) {
        // A letter, then a backspace that rubs it out: the line never fills.
        bool letter = i % 2 == 0;
        char key = letter ? 'a' : '\b';
        auto toDoor = [&] {
            doorMs.push_back(EchoMs(run.line, run.received, key, letter ? "a" : "\b \b"));
        };
        auto toPlain = [&] {
            plainMs.push_back(EchoMs(plainFd, plainReceived, key, std::string(1, key)));
        };
        if (i % 4 < 2) {
            toDoor();
            toPlain();
        } else {
            toPlain();
            toDoor();
        }
    }
    // A woken process waits longer the more it has run lately: its CPU a key
    // goes with the echo times.
    double doorUs = (run.CpuSeconds() - doorCpu0) * 1e6 / keys;
    double plainUs = (CpuSecondsOf(plainPid) - plainCpu0) * 1e6 / keys;
    Spread door1 = SpreadOf(doorMs);
    Spread plain = SpreadOf(plainMs);
    close(plainFd);
    waitpid(plainPid, nullptr, 0);
    for (pid_t p : streamers) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    int code = run.Leave();
    std::printf(
        "%-6s echo of %d keys with %d doors streaming: median %.3f ms, 99th percentile %.3f ms, "
        "max %.3f ms, CPU %.1f us a key; plain echo (floor) median %.3f, p99 %.3f, max %.3f ms, "
        "CPU %.1f us a key; p99 ratio %.2f; exit %d\n",
        DriverName(driver), keys, streaming, door1.median, door1.p99, door1.max, doorUs,
        plain.median, plain.p99, plain.max, plainUs, plain.p99 > 0 ? door1.p99 / plain.p99 : 0.0,
        code);
}

// From starting the door to the first byte of its output on the line (an
// fd: line, so that no connect is timed), the median of some runs. Door and
// floor are spawned without copying the bench's own pages (which a fork
// would, at a cost that grows with what the bench has held), as a small
// listener starts a door.
void Startup(const std::string& door, int driver, int runs) {
    Node node(driver, 1);
    std::vector<double> doorMs, floorMs, doorFaults, floorFaults;
    auto reap = [](pid_t pid, std::vector<double>& faults) {
        rusage usage{};
        wait4(pid, nullptr, 0, &usage);
        faults.push_back(double(usage.ru_minflt + usage.ru_majflt));
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        std::string_view name = v.substr(0, v.find('='));
        if (name != "VELDAN" && name != "DOS_DRIVE_C" && name != "DOS_CONSOLE" &&
            name != "DOS_COM1" && name != "DOS_FOSSIL" && name != "DOS_KEYBOARD")
            env.emplace_back(v);
    }
    env.push_back(std::string("VELDAN=") + fixture::BbsTree::Veldan);
    env.push_back("DOS_DRIVE_C=" + node.tree.Root());
    env.push_back("DOS_CONSOLE=none");
    env.push_back("DOS_COM1=fd:3");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string name = door, one = "1";
    char* doorArgv[] = {name.data(), one.data(), nullptr};
    // The floor takes the same lock and reads the files that the door reads
    // before its first byte: all of the tree but the transfer logs, which
    // are read only for a query.
    std::vector<std::string> floorArgs = {"start_floor", node.tree.Root() + "/VELDAN/NODELOCK.1"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(node.tree.Root())) {
        std::string file = entry.path().string();
        if (entry.is_regular_file() && !file.ends_with(".DAT") && !file.ends_with("NODELOCK.1"))
            floorArgs.push_back(file);
    }
    std::vector<char*> floorArgv;
    for (std::string& a : floorArgs)
        floorArgv.push_back(a.data());
    floorArgv.push_back(nullptr);
    for (int i = 0; i < runs; ++i) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) Fail("socketpair");
        // The door's end must come in as descriptor 3, without close-on-exec.
        if (sv[1] == 3) {
            int moved = fcntl(sv[1], F_DUPFD_CLOEXEC, 4);
            close(sv[1]);
            sv[1] = moved;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_addchdir_np(&actions, node.cwd.c_str());
        int64_t t0 = NowUs();
        pid_t pid = -1;
        if (posix_spawn(&pid, door.c_str(), &actions, nullptr, doorArgv, envp.data()) != 0)
            Fail("cannot start " + door);
        posix_spawn_file_actions_destroy(&actions);
        close(sv[1]);
        char c;
        pollfd p{sv[0], POLLIN, 0};
        if (poll(&p, 1, 10000) != 1 || read(sv[0], &c, 1) != 1) Fail("no start-up output");
        doorMs.push_back(double(NowUs() - t0) / 1000);
        kill(pid, SIGKILL);
        reap(pid, doorFaults);
        close(sv[0]);
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) Fail("socketpair");
        if (sv[1] == 3) {
            int moved = fcntl(sv[1], F_DUPFD_CLOEXEC, 4);
            close(sv[1]);
            sv[1] = moved;
        }
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_addchdir_np(&actions, node.cwd.c_str());
        t0 = NowUs();
        if (posix_spawn(&pid, FILTRACE_START_FLOOR, &actions, nullptr, floorArgv.data(),
                        envp.data()) != 0)
            Fail("cannot start the start-up floor");
        posix_spawn_file_actions_destroy(&actions);
        close(sv[1]);
        p = {sv[0], POLLIN, 0};
        if (poll(&p, 1, 10000) != 1 || read(sv[0], &c, 1) != 1) Fail("no floor output");
        floorMs.push_back(double(NowUs() - t0) / 1000);
        reap(pid, floorFaults);
        close(sv[0]);
    }
    // A page touched for the first time costs microseconds on a virtual
    // host: the count shows a start that touches more than it did.
    std::printf(
        "%-6s start-up to the first byte on the line: median %.3f ms over %d runs, %.0f page "
        "faults (floor: a C program taking the lock and reading the same %zu files, spawned "
        "alike, %.3f ms, %.0f page faults); ratio %.2f\n",
        DriverName(driver), SpreadOf(doorMs).median, runs, SpreadOf(doorFaults).median,
        floorArgs.size() - 2, SpreadOf(floorMs).median, SpreadOf(floorFaults).median,
        SpreadOf(doorMs).median / SpreadOf(floorMs).median);
}

// The floor of throughput: a plain process writes as many bytes to a TCP
// connection as the door sent, read the way the door's report is read.
double PlainWriterMBps(size_t bytes) {
    sockaddr_in addr{};
    int listener = ListenLoopback(addr, "plain writer");
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(1);
        std::string chunk(4096, 'x');
        for (size_t sent = 0; sent < bytes;) {
            ssize_t w = write(fd, chunk.data(), std::min(chunk.size(), bytes - sent));
            if (w <= 0) _exit(1);
            sent += size_t(w);
        }
        _exit(0);
    }
    int fd = accept(listener, nullptr, nullptr);
    int64_t t0 = NowUs();
    size_t got = 0;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got += size_t(n);
    }
    double seconds = double(NowUs() - t0) / 1e6;
    close(fd);
    close(listener);
    waitpid(pid, nullptr, 0);
    return double(got) / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], FloorPollerFlag) == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;)
            poll(nullptr, 0, -1);
    }
    signal(SIGPIPE, SIG_IGN);
    std::string door = DefaultDoor();
    int records = 95000;  // about 111 bytes a report line for an ANSI caller: 10 MB
    int idleSeconds = 10;
    int keys = 2000;
    std::vector<int> drivers{1, 2};
    int nodes = 225;
    int streaming = 0;
    std::string cores, only;
    for (int i = 1; i < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::puts(Usage);
            return 0;
        }
        if (flag == "--sysop-screen") {
            sysopScreen = true;
            --i;  // a flag without a value
            continue;
        }
        if (i + 1 == argc) Fail(flag + " wants a value\n" + Usage);
        if (flag == "--door")
            door = argv[i + 1];
        else if (flag == "--records")
            records = std::atoi(argv[i + 1]);
        else if (flag == "--idle-seconds")
            idleSeconds = std::atoi(argv[i + 1]);
        else if (flag == "--keys")
            keys = std::atoi(argv[i + 1]);
        else if (flag == "--driver")
            drivers = {std::atoi(argv[i + 1])};
        else if (flag == "--nodes")
            nodes = std::atoi(argv[i + 1]);
        else if (flag == "--streaming")
            streaming = std::atoi(argv[i + 1]);
        else if (flag == "--cores")
            cores = argv[i + 1];
        else if (flag == "--only")
            only = argv[i + 1];
        else
            Fail("unknown option " + flag + "\n" + Usage);
    }
    if (access(door.c_str(), X_OK) != 0) Fail("no door program at " + door + " (use --door)");
    if (!cores.empty()) {
        // Inherited by every door, caller and floor process started from here.
        cpu_set_t set;
        CPU_ZERO(&set);
        std::stringstream list(cores);
        std::string core;
        while (std::getline(list, core, ','))
            CPU_SET(std::atoi(core.c_str()), &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) Fail("cannot pin to cores " + cores);
    }
    auto wanted = [&](const char* what) { return only.empty() || only == what; };
    for (int driver : drivers) {
        if (wanted("throughput")) Throughput(door, driver, records);
        if (wanted("idle")) Idle(door, driver, idleSeconds);
        if (wanted("nodes") && nodes > 0) Nodes(door, driver, nodes, idleSeconds);
        // The streaming doors' reports stay at about 1 MB each: they repeat.
        if (wanted("echo")) Echo(door, driver, keys, streaming, std::min(records, 9500));
        if (wanted("startup")) Startup(door, driver, 20);
    }
    return 0;
}
