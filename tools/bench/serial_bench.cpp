// Measures the door on a serial node with a caller on loopback TCP, through
// each driver (FOSSIL and UART):
//   - throughput: a report of about 1 MB sent through PrintLine, from the
//     caller's query to the report's last line, in bytes per second, with the
//     door's CPU time over the same span;
//   - idle: the door waiting at its prompt with the caller on line, CPU over
//     10 seconds as a share of one core;
//   - echo: 1000 keys typed at the prompt (a letter, then a backspace, ...),
//     the time from each key to its whole echo, median, 99th percentile, max.
//
//   serial_bench [--door PATH] [--records N] [--idle-seconds S] [--keys K]
//                [--driver 1|2]
//
// Targets: at least 5 MB/s through either driver, under 1% of a core while
// idle, echo within 2 ms at the 99th percentile.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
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

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        Fail("no free port");
    close(fd);
    return ntohs(addr.sin_port);
}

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
        int port = FreePort();
        std::string com = "tcp:127.0.0.1:" + std::to_string(port);
        pid = fork();
        if (pid < 0) Fail("fork");
        if (pid == 0) {
            setenv("VELDAN", fixture::BbsTree::Veldan, 1);
            setenv("DOS_DRIVE_C", tree.Root().c_str(), 1);
            setenv("DOS_CONSOLE", "none", 1);
            setenv("DOS_COM1", com.c_str(), 1);
            unsetenv("DOS_FOSSIL");
            unsetenv("DOS_KEYBOARD");
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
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

    double CpuSeconds() const { return fixture::ProcessCpuSeconds(pid); }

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
        "exit %d\n",
        DriverName(driver), bytes, seconds, double(bytes) / seconds / 1e6, cpu1 - cpu0,
        100 * (cpu1 - cpu0) / seconds, code);
}

void Idle(const std::string& door, int driver, int seconds) {
    Node node(driver, 1);
    DoorRun run;
    run.Start(door, node.tree, node.cwd);
    run.Await(Prompt);
    usleep(200000);
    double cpu0 = run.CpuSeconds();
    int64_t t0 = NowUs();
    while (NowUs() - t0 < int64_t(seconds) * 1'000'000)
        run.Pump(100);
    double cpu1 = run.CpuSeconds();
    double wall = double(NowUs() - t0) / 1e6;
    int code = run.Leave();
    std::printf("%-6s idle at the prompt: CPU %.3f s over %.1f s = %.2f%% of a core; exit %d\n",
                DriverName(driver), cpu1 - cpu0, wall, 100 * (cpu1 - cpu0) / wall, code);
}

void Echo(const std::string& door, int driver, int keys) {
    Node node(driver, 1);
    DoorRun run;
    run.Start(door, node.tree, node.cwd);
    run.Await(Prompt);
    usleep(100000);
    std::vector<double> ms;
    for (int i = 0; i < keys; ++i) {
        // A letter, then a backspace that rubs it out: the line never fills.
        bool letter = i % 2 == 0;
        std::string echo = letter ? "a" : "\b \b";
        size_t from = run.received.size();
        int64_t t0 = NowUs();
        run.Send(letter ? "a" : "\b");
        run.Await(echo, from, 5000);
        ms.push_back(double(NowUs() - t0) / 1000);
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    int code = run.Leave();
    std::printf(
        "%-6s echo of %d keys: median %.3f ms, 99th percentile %.3f ms, max %.3f ms; exit %d\n",
        DriverName(driver), keys, at(0.5), at(0.99), ms.back(), code);
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string door = DefaultDoor();
    int records = 9500;  // about 111 bytes a report line for an ANSI caller: 1 MB
    int idleSeconds = 10;
    int keys = 1000;
    std::vector<int> drivers{1, 2};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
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
        else
            Fail("unknown option " + flag);
    }
    if (access(door.c_str(), X_OK) != 0) Fail("no door program at " + door + " (use --door)");
    for (int driver : drivers) {
        Throughput(door, driver, records);
        Idle(door, driver, idleSeconds);
        Echo(door, driver, keys);
    }
    return 0;
}
