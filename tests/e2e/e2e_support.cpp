// The end-to-end harness: small helpers and a BBS node for the door; the
// process, terminal, caller line, host ends and tmux live beside it in
// e2e_support_*.cpp.
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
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

#include "tests/e2e/e2e_support_internal.h"

namespace e2e {

namespace internal {

// A name with a slash is returned as it stands, without a look at the disk; other names are tried
// in PATH order. An empty result means that no executable was found.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current directory, as in the shell.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// An entry without "=" is its own key, since substr then takes the whole string; "A=b=c" gives
// "A".
std::string KeyOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// Resets the caller's variable, so a second call does nothing and can't close a descriptor number
// that has since been reused.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}
}  // namespace internal

namespace {

// A write to a caller line that the door already closed must fail, not end
// the test program.
const bool sigpipeIgnored = [] {
    // Runs during static initialisation, before any test; a write to a closed line then returns an
    // error with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

}  // namespace

using internal::CloseFd;
using internal::FindProgram;
using internal::KeyOf;

// --- small helpers -----------------------------------------------------------

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The steady clock doesn't follow changes of the system time, but its zero point is arbitrary:
// only differences between two calls mean anything.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An empty TMPDIR counts as unset. The tag "colours" gives "/tmp/e2e-colours-" and six characters
// chosen by mkdtemp, which writes them into the buffer and so needs a modifiable, terminated copy.
// Failure returns an empty string.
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
    // The empty path of a failed TempDir is skipped, so a teardown may pass it on unchecked.
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

// A missing file and an empty one both give an empty string.
std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

bool ProgramOnPath(const std::string& name) {
    return !FindProgram(name).empty();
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

// Moves on by one character after a match, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t CountOf(std::string_view text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Blank lines in the middle are kept, but a final line feed adds no empty line: "a\n\nb\n" gives
// "a", "" and "b".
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
    // The directory must exist before a door starts, because Options makes it the working
    // directory.
    std::filesystem::create_directories(doorDir);
    dumpPath = tree.Root() + "/screen.dump";
}

DoorNode::~DoorNode() = default;

// Changes only the configuration record held in tree; call Write afterwards to bring it into
// CONFIG.<n>.
void DoorNode::SetSerial(int driver, int32_t speed, int port) {
    namespace config = fixture::config;
    tree.config.SetByte(config::ComDriver, uint8_t(driver));
    tree.config.SetByte(config::ComPort, uint8_t(port));
    tree.config.SetLe32(config::ComSpeed, speed);
}

void DoorNode::Write(int n) {
    std::string suffix = std::to_string(n);
    if (n != 1) tree.door.SetByte(fixture::door::Node, uint8_t(n));
    tree.WriteConfig(suffix);
    tree.WriteDoorInfo(suffix);
    std::vector<std::string> texts(200);
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = "Text " + std::to_string(i + 1);
    // Index 70 is string 71, as the table counts from 1. morePrompt is read at this moment, so a
    // test that wants another prompt sets it before Write.
    texts[70] = morePrompt;
    texts[71] = PagePromptText;
    tree.WriteStrings(texts, 1, suffix);
}

// Finds out by trying for the lock itself. A missing file counts as free, and a held lock whose
// file is still empty gives 0, which keeps it apart from the -1 of a free one.
int DoorNode::LockHolder(int n) const {
    std::string path = tree.HostPath("C:\\VELDAN\\NODELOCK." + std::to_string(n));
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int holder = -1;
    // LOCK_NB makes a held lock fail at once instead of blocking the test. A shared request is
    // refused only while another descriptor holds the lock exclusively, so two probes don't
    // disturb each other.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        std::string text = ReadHostFile(path);
        holder = text.empty() ? 0 : std::atoi(text.c_str());
    } else {
        flock(fd, LOCK_UN);
    }
    close(fd);
    return holder;
}

DoorOptions DoorNode::Options(std::vector<std::string> args) const {
    DoorOptions options;
    options.args = std::move(args);
    options.cwd = doorDir;
    options.env = {{"VELDAN", fixture::BbsTree::Veldan},
                   {"DOS_DRIVE_C", tree.Root()},
                   {"DOS_CONSOLE", "none"},
                   {"DOS_SCREEN_DUMP", dumpPath}};
    // Removes settings inherited from the tester's shell that could change the run. A test that
    // wants a serial line adds its DOS_COM<port> to the returned options.
    options.unset = {"DOS_FOSSIL", "DOS_KEYBOARD", "FILTRACE_CALL_LOG", "JOURNAL_STREAM"};
    for (int port = 1; port <= 8; ++port)
        options.unset.push_back("DOS_COM" + std::to_string(port));
    return options;
}

// faketime preloads its library ahead of a sanitized door's runtime.
void UnderFaketime(DoorOptions& options, const std::string& moment) {
    // The real program moves into the arguments before program is overwritten below: args {"1"}
    // become "-f", the moment, the door's path and "1". An empty program has to be resolved here,
    // as it would no longer mean the door.
    options.args.insert(
        options.args.begin(),
        {"-f", moment, options.program.empty() ? FILTRACE_BINARY : options.program});
    options.program = "faketime";
    // Inherited options are kept and the new one is joined with a colon, the separator in
    // ASAN_OPTIONS.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env.push_back(
        {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
}

std::string DoorNode::Dump() const {
    return ReadHostFile(dumpPath);
}

std::string DoorNode::NodeStatus() const {
    return tree.ReadFile(std::string(fixture::BbsTree::NodeDir) + "\\NODE.1");
}

}  // namespace e2e
