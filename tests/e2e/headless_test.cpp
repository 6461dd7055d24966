// The door on a host without a sysop at its terminal: help and version
// anywhere, one door per node, the missing host end named, and callers
// handed to doors by the socat recipe of contrib/, each on its own node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/serial_call.h"
#include "tests/support/test_support.h"

namespace {

using e2e::HostEnd;

struct Output {
    std::optional<int> code;
    std::string out, err;
};

// The built program with its standard output caught as well.
Output RunProgram(const e2e::DoorOptions& options) {
    int pipefd[2];
    EXPECT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
    e2e::DoorOptions withOut = options;
    withOut.fds.push_back({1, pipefd[1]});
    e2e::Process program;
    Output result;
    bool started = program.Start(withOut);
    close(pipefd[1]);
    EXPECT_TRUE(started) << program.Error();
    if (started) result.code = program.Wait();
    char buffer[4096];
    fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(pipefd[0], buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, size_t(n));
    close(pipefd[0]);
    result.err = program.Stderr();
    return result;
}

// A run with none of the door's settings, in a directory of its own.
e2e::DoorOptions Bare(std::vector<std::string> args, const std::string& dir) {
    e2e::DoorOptions options;
    options.args = std::move(args);
    options.cwd = dir;
    options.unset = {"VELDAN",       "DOS_DRIVE_C",     "DOS_CONSOLE",
                     "DOS_KEYBOARD", "DOS_SCREEN_DUMP", "DOS_FOSSIL"};
    for (int port = 1; port <= 8; ++port)
        options.unset.push_back("DOS_COM" + std::to_string(port));
    return options;
}

TEST(Headless, HelpAndVersionNeedNoBbs) {
    std::string dir = e2e::TempDir("bare");
    Output help = RunProgram(Bare({"--help"}, dir));
    EXPECT_EQ(help.code, 0);
    for (const char* text : {"Usage: filtrace NODE [QUICK]",
                             "filtrace --node-pool FIRST-LAST [QUICK]",
                             "filtrace attach PATH",
                             "Ctrl-] detaches",
                             "NODELOCK.NODE",
                             "VELDAN",
                             "DOS_DRIVE_A..Z",
                             "DOS_COM1..8",
                             "tcp:HOST:PORT",
                             "DOS_FOSSIL",
                             "unix:PATH",
                             "DOS_KEYBOARD",
                             "DOS_SCREEN_DUMP",
                             "{node}",
                             "Exit codes:",
                             "100     the sysop's exit key",
                             ",raw",
                             "filtrace records show FILE",
                             "filtrace node add N --from M",
                             "filtrace check [NODE]"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text << " in\n" << help.out;
    EXPECT_EQ(help.err, "");

    Output version = RunProgram(Bare({"--version"}, dir));
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "Filtrace 1.0\n");
    EXPECT_EQ(version.err, "");
    // Nothing of a door's run: no lock, no screen dump, no files at all.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    e2e::RemoveTree(dir);
}

TEST(Headless, MisusedOptionsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"attach"}, "attach takes the console's socket"},
        {{"attach", "a", "b"}, "attach takes the console's socket"},
        {{"--node-pool"}, "--node-pool takes a range"},
        {{"--node-pool", "0-3"}, "--node-pool 0-3: expected FIRST-LAST"},
        {{"--node-pool", "3-1"}, "--node-pool 3-1: expected FIRST-LAST"},
        {{"--node-pool=1-226"}, "--node-pool 1-226: expected FIRST-LAST"},
        {{"--node-pool", "x"}, "--node-pool x: expected FIRST-LAST"},
    };
    std::string dir = e2e::TempDir("bare");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Output run = RunProgram(Bare(c.args, dir));
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("filtrace --help"), std::string::npos) << run.err;
    }
    e2e::RemoveTree(dir);
}

// A setting the machine cannot take ends the door before it starts, with
// the setting, its value and what it takes; one it does not know is named
// and the door runs.
TEST(Headless, BadSettingsAreRefusedByName) {
    struct Case {
        const char* name;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"DOS_COM1", "tcp:127.0.0.1:99999", "DOS_COM1=tcp:127.0.0.1:99999: 99999 is no TCP port"},
        {"DOS_COM1", "stdio,telnt", "DOS_COM1=stdio,telnt: telnt is no line option"},
        {"DOS_COM2", "tcp:nohostport", "DOS_COM2=tcp:nohostport: tcp:nohostport: expected tcp:"},
        {"DOS_COM1", "fd:x", "expected fd:N"},
        {"DOS_CONSOLE", "bogus", "DOS_CONSOLE=bogus: expected tty"},
        {"DOS_CONSOLE", "unix:/nonexistent/dir/sock",
         "DOS_CONSOLE=unix:/nonexistent/dir/sock: the folder /nonexistent/dir is not there"},
        {"DOS_FOSSIL", "abc", "DOS_FOSSIL=abc: expected 0"},
        {"DOS_SCREEN_DUMP", "/nonexistent/dir/screen.txt",
         "DOS_SCREEN_DUMP=/nonexistent/dir/screen.txt: the folder /nonexistent/dir is not there"},
        {"DOS_KEYBOARD", "/nonexistent/keys", "DOS_KEYBOARD=/nonexistent/keys: no such file"},
        {"DOS_DRIVE_D", "/nonexistent/d", "DOS_DRIVE_D=/nonexistent/d: no such folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        e2e::DoorNode node;
        node.Write();
        e2e::DoorOptions options = node.Options();
        options.env.push_back({c.name, c.value});
        e2e::Process door;
        ASSERT_TRUE(door.Start(options)) << door.Error();
        EXPECT_EQ(door.Wait(), 1);
        EXPECT_NE(door.Stderr().find(c.message), std::string::npos) << door.Stderr();
        EXPECT_EQ(node.Dump(), "") << "the machine started";
    }
    // The door goes on to its own start, here the screen of a node without
    // a CONFIG.
    e2e::DoorNode node;
    node.Write();
    e2e::DoorOptions options = node.Options({"9"});
    options.env.push_back({"DOS_COMM1", "stdio"});
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    EXPECT_EQ(door.Wait(), 1) << door.Stderr();
    EXPECT_NE(door.Stderr().find("DOS_COMM1 is no setting of the door"), std::string::npos)
        << door.Stderr();
    EXPECT_NE(node.Dump().find("CONFIG.9 does not exist!"), std::string::npos) << node.Dump();
}

// A CONFIG that is not there: besides the door's own line, standard error
// names the drive's setting and the host path it looked at.
TEST(Headless, MissingConfigNamesTheDriveAndTheHostPath) {
    e2e::DoorNode node;
    node.Write();
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> driveC;  // nullopt: unset
        std::string message;
    };
    const Case cases[] = {
        {{"1"}, std::nullopt, "C:\\VELDAN\\CONFIG.1: drive C: has no host folder: set DOS_DRIVE_C"},
        {{"7"},
         node.tree.Root(),
         "C:\\VELDAN\\CONFIG.7 is " + node.tree.Root() + "/VELDAN/CONFIG.7 on the host"},
        {{"1"},
         node.tree.Root() + "/VELDAN",
         "its folder " + node.tree.Root() +
             "/VELDAN/VELDAN is not there (DOS_DRIVE_C=" + node.tree.Root() + "/VELDAN)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        e2e::DoorOptions options = node.Options(c.args);
        std::erase_if(options.env, [](const auto& e) { return e.first == "DOS_DRIVE_C"; });
        if (c.driveC)
            options.env.push_back({"DOS_DRIVE_C", *c.driveC});
        else
            options.unset.push_back("DOS_DRIVE_C");
        e2e::Process door;
        ASSERT_TRUE(door.Start(options)) << door.Error();
        EXPECT_EQ(door.Wait(), 1);
        std::string err = door.Stderr();
        EXPECT_NE(err.find("does not exist!"), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// A serial node whose port has no host end: after the door's own end
// (the FOSSIL driver's message and 1, or the UART's lost carrier and 0),
// standard error names the setting to make.
TEST(Headless, MissingHostEndNamesTheSetting) {
    struct Case {
        int driver;
        const char* com1;  // nullptr: unset
        int code;
        const char* message;  // on the screen, and before the hint on standard error when set
        bool messageOnStderr;
        const char* hint;
    };
    const std::string noFossil = "\xE2\x96\xA0 Fossil driver is not loaded.";
    const Case cases[] = {
        {serial::Fossil, nullptr, 1, noFossil.c_str(), true,
         "COM1 has no host end: set DOS_COM1 to a device path, fd:N, stdio or tcp:HOST:PORT"},
        {serial::Fossil, "/nonexistent/ttyS9", 1, noFossil.c_str(), true,
         "COM1 has no host end: DOS_COM1=/nonexistent/ttyS9 did not open"},
        {serial::Uart, nullptr, 0, "Lost carrier", false,
         "COM1 has no host end: set DOS_COM1 to a device path, fd:N, stdio or tcp:HOST:PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(serial::DriverName(c.driver)) + ": " + c.hint);
        e2e::DoorNode node;
        node.SetSerial(c.driver);
        node.Write();
        e2e::DoorOptions options = node.Options();
        if (c.com1 != nullptr) options.env.push_back({"DOS_COM1", c.com1});
        e2e::Process door;
        ASSERT_TRUE(door.Start(options)) << door.Error();
        EXPECT_EQ(door.Wait(), c.code);
        std::string err = door.Stderr();
        size_t hint = err.find(c.hint);
        EXPECT_NE(hint, std::string::npos) << err;
        if (c.messageOnStderr) {
            size_t message = err.find(std::string(c.message) + "\n");
            EXPECT_NE(message, std::string::npos) << err;
            EXPECT_GT(hint, message) << err;
        }
        // The local screen stays as the door's own end leaves it.
        EXPECT_NE(node.Dump().find(c.message), std::string::npos) << node.Dump();
        EXPECT_EQ(node.Dump().find("host end"), std::string::npos) << node.Dump();
    }
    // A local node never uses its port: nothing to say.
    e2e::DoorNode local;
    local.SetSerial(serial::Uart, 0);
    local.Write();
    std::string keys = local.tree.Root() + "/keys";
    std::ofstream(keys) << "\r";
    e2e::DoorOptions options = local.Options();
    options.env.push_back({"DOS_KEYBOARD", keys});
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(door.Stderr(), "");
}

// A pool none of whose nodes has its CONFIG file starts for the first node,
// which ends as any start without it does: exit code 1 and the file named.
TEST(Headless, NodePoolWithoutConfigsNamesTheFirstNodesFile) {
    e2e::DoorNode node;  // CONFIG.1 only
    node.Write();
    e2e::Process door;
    ASSERT_TRUE(door.Start(node.Options({"--node-pool", "2-4"}))) << door.Error();
    EXPECT_EQ(door.Wait(), 1);
    EXPECT_NE(door.Stderr().find("C:\\VELDAN\\CONFIG.2 does not exist!"), std::string::npos)
        << door.Stderr();
}

bool AwaitHolder(const e2e::DoorNode& node, int n, int pid) {
    int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    while (node.LockHolder(n) != pid)
        if (e2e::NowUs() > deadline)
            return false;
        else
            e2e::SleepMs(10);
    return true;
}

// A local door waiting at its prompt for keys from a FIFO.
struct WaitingDoor {
    e2e::Process process;
    int keys = -1;
    ~WaitingDoor() {
        if (keys >= 0) close(keys);
    }
    testing::AssertionResult Start(const e2e::DoorNode& node, const std::string& fifo) {
        e2e::DoorOptions options = node.Options();
        options.env.push_back({"DOS_KEYBOARD", fifo});
        if (!process.Start(options)) return testing::AssertionFailure() << process.Error();
        if (keys < 0) keys = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        if (!AwaitHolder(node, 1, process.Pid()))
            return testing::AssertionFailure() << "no lock; stderr: " << process.Stderr();
        return testing::AssertionSuccess();
    }
};

// A second door for a running node ends at once with 1 and its message,
// leaving the running door and its screen dump alone; a door that was
// killed leaves no lock behind.
TEST(Headless, OneDoorPerNode) {
    e2e::DoorNode node;
    node.Write();
    std::string fifo = node.tree.Root() + "/keys";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // A stale, longer number left by an earlier door is replaced whole.
    std::string lockPath = node.tree.HostPath("C:\\VELDAN\\NODELOCK.1");
    std::ofstream(lockPath) << "2147483647\n";
    WaitingDoor first;
    ASSERT_TRUE(first.Start(node, fifo));
    // The node's number as the BBS may type it: "01" is node 1 too.
    for (const char* param : {"1", "01"}) {
        SCOPED_TRACE(param);
        e2e::Process second;
        ASSERT_TRUE(second.Start(node.Options({param})));
        EXPECT_EQ(second.Wait(), 1);
        EXPECT_NE(second.Stderr().find("filtrace: node 1 is in use: its door is already running "
                                       "(process " +
                                       std::to_string(first.process.Pid()) + ")"),
                  std::string::npos)
            << second.Stderr();
    }
    EXPECT_TRUE(first.process.Running());
    EXPECT_EQ(e2e::ReadHostFile(lockPath), std::to_string(first.process.Pid()) + "\n");
    EXPECT_FALSE(std::filesystem::exists(node.dumpPath)) << "the second door wrote the dump";

    // The first door still answers its keys: an empty name ends it.
    ASSERT_EQ(write(first.keys, "\r", 1), 1);
    EXPECT_EQ(first.process.Wait(), 0) << first.process.Stderr();
    EXPECT_NE(node.Dump().find("Filtrace v1.0 for Veldan"), std::string::npos);
    EXPECT_EQ(node.LockHolder(1), -1);

    WaitingDoor killed;
    ASSERT_TRUE(killed.Start(node, fifo));
    kill(killed.process.Pid(), SIGKILL);
    killed.process.Wait();
    WaitingDoor next;
    ASSERT_TRUE(next.Start(node, fifo)) << "a killed door's lock stayed";
    ASSERT_EQ(write(next.keys, "\r", 1), 1);
    EXPECT_EQ(next.process.Wait(), 0) << next.process.Stderr();
}

// Whatever stands at NODELOCK.<node> that is not a plain file of its own (a
// link to a file, a dangling link, a hard link, a directory, a FIFO), the
// door refuses it with 1 and a message naming it, before touching anything,
// and what the link points at is left as it was (or not made).
TEST(Headless, LockThatIsNoPlainFileIsRefused) {
    struct Case {
        const char* name;
        const char* why;
        void (*make)(const std::string& lock, const std::string& target);
        bool targetExists;
    };
    const Case cases[] = {
        {"link to a file", "it is a symbolic link",
         [](const std::string& lock, const std::string& target) {
             std::ofstream(target) << "the sysop's own text\n";
             ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
         },
         true},
        {"dangling link", "it is a symbolic link",
         [](const std::string& lock, const std::string& target) {
             ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
         },
         false},
        {"hard link", "it has other names",
         [](const std::string& lock, const std::string& target) {
             std::ofstream(target) << "the sysop's own text\n";
             ASSERT_EQ(link(target.c_str(), lock.c_str()), 0);
         },
         true},
        {"directory", "it is not a regular file",
         [](const std::string& lock, const std::string&) {
             ASSERT_EQ(mkdir(lock.c_str(), 0700), 0);
         },
         false},
        {"FIFO", "it is not a regular file",
         [](const std::string& lock, const std::string&) {
             ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::DoorNode node;
        node.Write();
        std::string lock = node.tree.HostPath("C:\\VELDAN\\NODELOCK.1");
        std::string target = node.tree.Root() + "/target";
        c.make(lock, target);
        e2e::Process door;
        ASSERT_TRUE(door.Start(node.Options()));
        EXPECT_EQ(door.Wait(), 1);
        EXPECT_NE(
            door.Stderr().find("filtrace: refused the lock of node 1, " + lock + ": " + c.why),
            std::string::npos)
            << door.Stderr();
        EXPECT_FALSE(std::filesystem::exists(node.dumpPath)) << "the door went on";
        if (c.targetExists)
            EXPECT_EQ(e2e::ReadHostFile(target), "the sysop's own text\n");
        else
            EXPECT_FALSE(std::filesystem::exists(target));
    }
}

// A plain file at NODELOCK.<node> that holds something other than a door's
// process number is the sysop's: the door locks it and leaves its text whole.
TEST(Headless, LockFileOfTheSysopKeepsItsText) {
    e2e::DoorNode node;
    node.Write();
    std::string fifo = node.tree.Root() + "/keys";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string lockPath = node.tree.HostPath("C:\\VELDAN\\NODELOCK.1");
    const std::string text = "Node 1 is the sysop's own line; keep this note.\n";
    std::ofstream(lockPath) << text;
    e2e::DoorOptions options = node.Options();
    options.env.push_back({"DOS_KEYBOARD", fifo});
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    int keys = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keys, 0);
    ASSERT_TRUE(AwaitHolder(node, 1, 0)) << "no lock; stderr: " << door.Stderr();
    e2e::Process second;
    ASSERT_TRUE(second.Start(node.Options()));
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Stderr().find("node 1 is in use"), std::string::npos) << second.Stderr();
    EXPECT_EQ(e2e::ReadHostFile(lockPath), text);
    ASSERT_EQ(write(keys, "\r", 1), 1);
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
    close(keys);
    EXPECT_EQ(e2e::ReadHostFile(lockPath), text);
}

// The door started with SIGTERM already pending, as a BBS that ends it at
// once may leave it: the signal survives the exec, blocked.
TEST_CHILD(DoorWithPendingEnd) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    kill(getpid(), SIGTERM);
    execl(FILTRACE_BINARY, FILTRACE_BINARY, "1", static_cast<char*>(nullptr));
    _exit(127);
}

std::string SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// A headless door ends on an end signal whether it comes before its first
// wait, the moment it holds its node's lock (before the machine starts), or
// at its prompt.
TEST(Headless, EndSignalEndsTheDoorBeforeAndAtItsFirstWait) {
    enum When { BeforeTheFirstWait, OnceLocked, AtThePrompt };
    for (When when : {BeforeTheFirstWait, OnceLocked, AtThePrompt}) {
        SCOPED_TRACE(when == AtThePrompt  ? "at the prompt"
                     : when == OnceLocked ? "once its node is locked"
                                          : "before the first wait");
        e2e::DoorNode node;
        node.Write();
        std::string fifo = node.tree.Root() + "/keys";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        e2e::DoorOptions options = node.Options();
        options.env.push_back({"DOS_KEYBOARD", fifo});
        WaitingDoor door;
        if (when == AtThePrompt) {
            ASSERT_TRUE(door.Start(node, fifo));
            ASSERT_EQ(kill(door.process.Pid(), SIGTERM), 0);
        } else if (when == OnceLocked) {
            // Its number read without a lock of the test's own, which the
            // door's would find in its way; sent the moment it is there.
            ASSERT_TRUE(door.process.Start(options)) << door.process.Error();
            std::string lock = node.tree.HostPath("C:\\VELDAN\\NODELOCK.1");
            std::string pid = std::to_string(door.process.Pid()) + "\n";
            int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
            while (e2e::ReadHostFile(lock) != pid && e2e::NowUs() < deadline) {
            }
            ASSERT_EQ(kill(door.process.Pid(), SIGTERM), 0);
        } else {
            options.program = SelfPath();
            options.env.push_back({TestChildVariable(), "DoorWithPendingEnd"});
            ASSERT_TRUE(door.process.Start(options)) << door.process.Error();
        }
        EXPECT_EQ(door.process.Wait(), 128 + SIGTERM) << door.process.Stderr();
        EXPECT_NE(node.Dump().find("Ended by SIGTERM"), std::string::npos) << node.Dump();
    }
}

// A tcp: line's host may be a name: the door (a static program) looks it up
// as the system does, so the caller reaches it at one of the name's addresses.
TEST(Headless, TcpLineListensOnAHostName) {
    e2e::DoorNode node;
    node.SetSerial(serial::Fossil);
    node.Write();
    int port = e2e::FreeTcpPort();
    ASSERT_GT(port, 0);
    e2e::DoorOptions options = node.Options();
    options.env.push_back({"DOS_COM1", "tcp:localhost:" + std::to_string(port)});
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    ASSERT_EQ(getaddrinfo("localhost", std::to_string(port).c_str(), &hints, &found), 0);
    int fd = -1;
    int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    while (fd < 0 && e2e::NowUs() < deadline && door.Running()) {
        for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
            fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
                close(fd);
                fd = -1;
            }
        }
        if (fd < 0) e2e::SleepMs(10);
    }
    freeaddrinfo(found);
    ASSERT_GE(fd, 0) << "the door did not listen on localhost:" << port << "; " << door.Stderr();
    e2e::CallerLine caller;
    caller.Adopt(fd, fd);
    caller.WatchDoor(door);
    EXPECT_TRUE(caller.ReadUntil("to quit:")) << caller.Received();
    caller.Hangup();
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
}

// --- the socat recipe: each connection its own door on its own node ---------

struct Caller {
    e2e::CallerLine line;
    testing::AssertionResult Dial(int port) {
        int fd = e2e::ConnectTcp(port);
        if (fd < 0) return testing::AssertionFailure() << "no listener on " << port;
        line.Adopt(fd, fd);
        line.SetTelnet(true);
        return testing::AssertionSuccess();
    }
};

bool AwaitFile(const std::string& path) {
    int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
    while (!std::filesystem::exists(path))
        if (e2e::NowUs() > deadline)
            return false;
        else
            e2e::SleepMs(10);
    return true;
}

TEST(Headless, SocatRecipeGivesEachCallerItsOwnNode) {
    if (!e2e::ProgramOnPath("socat")) GTEST_SKIP() << "socat is not installed";
    e2e::DoorNode node;
    node.SetSerial(serial::Fossil);
    node.tree.WriteTransfers("DOWNLOAD.DAT", {serial::Transfer("Una Downer", 1800)});
    const std::vector<std::string> names = {"Ann Caller", "Bob Caller"};
    for (int n = 1; n <= 2; ++n) {
        node.tree.door.SetText(fixture::door::UserName, fixture::door::UserNameCap, names[n - 1]);
        node.Write(n);
    }
    std::string root = node.tree.Root();
    std::string conf = root + "/door.conf";
    std::ofstream(conf) << "DOS_DRIVE_C=" << root << "\n"
                        << "VELDAN='C:\\VELDAN'\n"
                        << "FILTRACE_DIR=" << node.doorDir << "\n"
                        << "FILTRACE=" << FILTRACE_BINARY << "\n"
                        << "FILTRACE_NODES=1-2\n"
                        << "DOS_COM1=stdio,telnet\n"
                        << "DOS_CONSOLE='unix:" << root << "/node{node}.sock'\n"
                        << "DOS_SCREEN_DUMP='" << root << "/screen.{node}'\n";
    int port = e2e::FreeTcpPort();
    e2e::DoorOptions listener;
    listener.program = std::string(FILTRACE_SOURCE_DIR) + "/contrib/filtrace-socat";
    listener.args = {std::to_string(port), "4"};
    listener.env = {{"FILTRACE_DOOR", std::string(FILTRACE_SOURCE_DIR) + "/contrib/filtrace-door"},
                    {"FILTRACE_CONF", conf}};
    listener.unset = Bare({}, "").unset;
    e2e::Process socat;
    ASSERT_TRUE(socat.Start(listener)) << socat.Error();

    // Two callers at once, each on the next free node.
    Caller callers[2];
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("caller " + std::to_string(n));
        ASSERT_TRUE(callers[n - 1].Dial(port));
        ASSERT_TRUE(callers[n - 1].line.ReadUntil(serial::Prompt)) << socat.Stderr();
        ASSERT_TRUE(AwaitFile(root + "/node" + std::to_string(n) + ".sock")) << socat.Stderr();
    }
    ASSERT_GT(node.LockHolder(1), 0);
    ASSERT_GT(node.LockHolder(2), 0);
    EXPECT_NE(node.LockHolder(1), node.LockHolder(2));

    // A third caller finds the pool full: the door tells them so and ends at
    // once, the connection with it, and the listener's log says why.
    Caller third;
    ASSERT_TRUE(third.Dial(port));
    EXPECT_TRUE(third.line.ReadUntil("All lines are busy. Please call again later.\r\n"))
        << third.line.Received();
    EXPECT_TRUE(third.line.SawHangup(e2e::WaitLimitMs));
    EXPECT_NE(socat.Stderr().find("filtrace: no free node in 1-2"), std::string::npos)
        << socat.Stderr();

    // A door forced onto node 1 ends with its message; the first runs on.
    e2e::DoorOptions forced = node.Options({"1"});
    e2e::Process intruder;
    ASSERT_TRUE(intruder.Start(forced));
    EXPECT_EQ(intruder.Wait(), 1);
    EXPECT_NE(intruder.Stderr().find("filtrace: node 1 is in use"), std::string::npos)
        << intruder.Stderr();

    e2e::CallerLine& first = callers[0].line;
    size_t from = first.Received().size();
    ASSERT_TRUE(first.Send("demo.zip\r"));
    ASSERT_TRUE(first.ReadUntil("has been Downloaded", e2e::WaitLimitMs, from));
    ASSERT_TRUE(first.ReadUntil(e2e::DoorNode::MorePromptText, e2e::WaitLimitMs, from));
    from = first.Received().size();
    ASSERT_TRUE(first.Send(" "));
    ASSERT_TRUE(first.ReadUntil(serial::Prompt, e2e::WaitLimitMs, from));

    // Each drops the line; each node's status file names its own caller.
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("caller " + std::to_string(n));
        callers[n - 1].line.Hangup();
        std::string dump = root + "/screen." + std::to_string(n);
        ASSERT_TRUE(AwaitFile(dump));
        int64_t deadline = e2e::NowUs() + int64_t(e2e::WaitLimitMs) * 1000;
        while (node.LockHolder(n) != -1 && e2e::NowUs() < deadline)
            e2e::SleepMs(10);
        EXPECT_NE(e2e::ReadHostFile(dump).find("Lost carrier"), std::string::npos)
            << e2e::ReadHostFile(dump);
        std::string status = node.tree.ReadFile("C:\\VELDAN\\NODE\\NODE." + std::to_string(n));
        EXPECT_NE(status.find(names[n - 1]), std::string::npos) << status;
    }
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(node.LockHolder(n), -1) << "node " << n << " stays locked";
        EXPECT_FALSE(std::filesystem::exists(root + "/node" + std::to_string(n) + ".sock"));
    }
}

}  // namespace
