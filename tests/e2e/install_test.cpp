// The door installed as a distribution installs it: every piece in its
// place naming the others where they are, and the systemd service's
// sandbox, measured and, as far as this host can make it, taking a call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/serial_call.h"

namespace {

namespace fs = std::filesystem;

// The tests share no state beyond this path and RunTool, which runs a command to its end and
// returns its exit code and output. The first test installs the build into a temporary prefix and
// reads the copies back from there. The other two work from the unit in the source tree: one has
// systemd-analyze rate it, the other checks its settings as text and then takes a whole call
// through the listener's script. A test whose tools or rights are lacking is skipped, not failed.
const std::string Unit = std::string(FILTRACE_SOURCE_DIR) + "/contrib/systemd/filtrace@.service";

// A program's exit code with its standard output and error in one text.
int RunTool(const std::string& program, std::vector<std::string> args, std::string& out) {
    // The log gets a temporary directory of its own, so the parent directory can be removed whole
    // once the text is read.
    std::string log = e2e::TempDir("run") + "/out";
    e2e::DoorOptions options;
    options.program = program;
    options.args = std::move(args);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // One open file serves both streams, so they share a write position and neither overwrites the
    // other's text.
    options.fds = {{1, fd}, {2, fd}};
    e2e::Process process;
    bool started = process.Start(options);
    close(fd);
    std::optional<int> code = started ? process.Wait(60000) : std::nullopt;
    out = e2e::ReadHostFile(log);
    e2e::RemoveTree(fs::path(log).parent_path());
    // -1 stands for a program that did not start or gave no exit code in time. A check for 0 then
    // fails, and the namespace probe below takes it as "not available".
    return code.value_or(-1);
}

TEST(Install, PutsEveryPieceInItsPlace) {
    std::string prefix = e2e::TempDir("install");
    std::string out;
    ASSERT_EQ(
        RunTool(FILTRACE_CMAKE_COMMAND, {"--install", FILTRACE_BUILD_DIR, "--prefix", prefix}, out),
        0)
        << out;
    // The flag states whether the owner's execute bit must be set.
    struct Piece {
        const char* path;
        bool program;
    };
    const Piece pieces[] = {
        {"bin/filtrace", true},
        {"bin/filtrace-door", true},
        {"bin/filtrace-socat", true},
        {"lib/systemd/system/filtrace@.service", false},
        {"lib/systemd/system/filtrace.socket", false},
        {"share/doc/filtrace/README.md", false},
        {"share/doc/filtrace/headless.md", false},
        {"share/doc/filtrace/design.md", false},
        {"share/doc/filtrace/examples/door.conf.example", false},
        {"share/doc/filtrace/examples/inetd.conf", false},
        {"share/doc/filtrace/examples/tmpfiles.conf", false},
        {"share/man/man1/filtrace.1", false},
        {"share/man/man1/filtrace-door.1", false},
        {"share/man/man1/filtrace-socat.1", false},
    };
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.path);
        struct stat st {};
        // A missing piece ends the test here, because the checks below would otherwise read a
        // zeroed st.
        ASSERT_EQ(stat((prefix + "/" + piece.path).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Compared as equal, not just tested for programs: a manual page installed as executable
        // fails too.
        EXPECT_EQ((st.st_mode & S_IXUSR) != 0, piece.program);
    }
    // The installed copies name the programs in this prefix, not /usr/local.
    const std::string bin = prefix + "/bin/";
    // A closing newline in a text pins the end of the line, so ExecStart with further arguments
    // after the program would not match.
    const std::pair<const char*, std::string> names[] = {
        {"lib/systemd/system/filtrace@.service", "ExecStart=" + bin + "filtrace-door\n"},
        {"bin/filtrace-socat", bin + "filtrace-door"},
        {"share/doc/filtrace/examples/inetd.conf", bin + "filtrace-door\tfiltrace-door"},
        {"share/doc/filtrace/examples/door.conf.example", "FILTRACE=" + bin + "filtrace\n"},
    };
    for (const auto& [path, text] : names) {
        std::string installed = e2e::ReadHostFile(prefix + "/" + path);
        EXPECT_NE(installed.find(text), std::string::npos) << path << ":\n" << installed;
        // Finding the right path once is not enough, since another line of the same file could
        // still name the default prefix.
        EXPECT_EQ(installed.find("/usr/local/bin"), std::string::npos) << path;
    }
    std::string help;
    EXPECT_EQ(RunTool(bin + "filtrace", {"--version"}, help), 0);
    // RunTool mixes in standard error, so a warning printed beside the version breaks this
    // equality as well.
    EXPECT_EQ(help, "Filtrace 1.0\n");
    e2e::RemoveTree(prefix);
}

TEST(Install, ServiceSandboxRatesSafe) {
    if (!e2e::ProgramOnPath("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
    std::string out;
    // Offline mode rates the unit file at this path without asking a running service manager.
    ASSERT_EQ(RunTool("systemd-analyze", {"security", "--offline=yes", "--no-pager", Unit}, out), 0)
        << out;
    const std::string mark = "Overall exposure level for ";
    size_t at = out.find(mark);
    ASSERT_NE(at, std::string::npos) << out;
    // The unit's name stands between the mark and the number. In "Overall exposure level for
    // filtrace@.service: 2.1 OK" the search stops at the colon after the name, and two characters
    // on strtod reads 2.1 and halts at the space.
    at = out.find(": ", at);
    ASSERT_NE(at, std::string::npos) << out;
    double exposure = std::strtod(out.c_str() + at + 2, nullptr);
    // strtod gives 0 when it finds no number, so this bound also catches a report of another
    // shape.
    EXPECT_GT(exposure, 0.0) << out;
    EXPECT_LE(exposure, 3.0) << out;
}

// The sandbox made by hand (tests/install/service_sandbox.sh) around the
// listener's script, the caller on its standard input and output.
TEST(Install, CallTakenInTheServiceSandbox) {
    if (geteuid() != 0) GTEST_SKIP() << "the sandbox's mounts need root";
    std::string probe;
    // The probe runs only when both programs are there. It really makes the two namespaces, as a
    // container may refuse them even to root.
    if (!e2e::ProgramOnPath("unshare") || !e2e::ProgramOnPath("setpriv") ||
        RunTool("unshare", {"-m", "-n", "true"}, probe) != 0)
        GTEST_SKIP() << "no mount and network namespaces here: " << probe;
    // The unit asks for what the sandbox makes.
    std::string unit = e2e::ReadHostFile(Unit);
    // The newlines on both sides make each setting match a whole line: a commented-out setting
    // fails, and so does a CapabilityBoundingSet that lists anything.
    for (const char* setting :
         {"\nProtectSystem=strict\n", "\nProtectHome=yes\n", "\nPrivateTmp=yes\n",
          "\nPrivateDevices=yes\n", "\nPrivateNetwork=yes\n", "\nNoNewPrivileges=yes\n",
          "\nCapabilityBoundingSet=\n", "\nUMask=0027\n", "\nUser=bbs\n"})
        EXPECT_NE(unit.find(setting), std::string::npos) << setting;

    e2e::DoorNode node;
    node.SetSerial(serial::Fossil);
    node.Write();
    std::string root = node.tree.Root();
    // The programs go into the tree: the sandbox covers /tmp, /root and
    // /home, where a checkout and its build may stand.
    fs::create_directories(root + "/bin");
    std::string program = root + "/bin/filtrace", script = root + "/bin/filtrace-door";
    fs::copy_file(FILTRACE_BINARY, program);
    fs::copy_file(std::string(FILTRACE_SOURCE_DIR) + "/contrib/filtrace-door", script);
    std::string conf = root + "/door.conf";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before its owner is changed below.
    std::ofstream(conf) << "DOS_DRIVE_C=" << root << "\n"
                        << "VELDAN='C:\\VELDAN'\n"
                        << "FILTRACE_DIR=" << node.doorDir << "\n"
                        << "FILTRACE=" << program << "\n"
                        << "FILTRACE_NODES=1-2\n"
                        << "DOS_COM1=stdio,telnet\n"
                        << "DOS_CONSOLE='unix:" << root << "/node{node}.sock'\n"
                        << "DOS_SCREEN_DUMP='" << root << "/screen.{node}'\n";
    const int nobody = 65534;
    // This comes after the last file is written, or the later ones would stay root's. lchown
    // changes a link itself, not what it points to.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
    // The iterator does not yield the root itself, and the door must create its socket and screen
    // dump there.
    ASSERT_EQ(chown(root.c_str(), nobody, nobody), 0);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    e2e::DoorOptions options;
    options.program = "unshare";
    options.args = {"-m",
                    "-n",
                    "--",
                    "sh",
                    std::string(FILTRACE_SOURCE_DIR) + "/tests/install/service_sandbox.sh",
                    root,
                    std::to_string(nobody),
                    script};
    options.env = {{"FILTRACE_CONF", conf}};
    options.fds = {{0, pair[1]}, {1, pair[1]}};
    e2e::Process door;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    // With this copy closed, only the door's side holds that end, so the caller can see the line
    // close when the door ends.
    close(pair[1]);
    e2e::CallerLine caller;
    caller.Adopt(pair[0], pair[0]);
    // Matches the "telnet" in DOS_COM1 above; both sides must speak it.
    caller.SetTelnet(true);
    ASSERT_TRUE(caller.ReadUntil(serial::Prompt)) << door.Stderr();
    // The sysop's console listens in the writable tree.
    struct stat st {};
    EXPECT_EQ(stat((root + "/node1.sock").c_str(), &st), 0) << door.Stderr();
    ASSERT_TRUE(caller.Send("\r"));
    // The dump is looked at only after the door has ended.
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
    // Written by the sandbox's user, with its umask.
    ASSERT_EQ(stat((root + "/screen.1").c_str(), &st), 0) << door.Stderr();
    EXPECT_EQ(st.st_uid, uid_t(nobody));
    // A file asked for with 0666 under the umask 0027 comes out as 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_NE(e2e::ReadHostFile(root + "/screen.1").find("Filtrace v1.0 for Veldan"),
              std::string::npos);
}

}  // namespace
