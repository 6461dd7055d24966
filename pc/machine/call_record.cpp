// The call's record on the host. The door tells what only it knows (node,
// caller, driver, the reason it showed); the host adds what only it sees
// (the time, the line and its peer, the bytes each way) and writes each
// file whole: the state file replaced by a rename, the log line appended
// in one write, so that no reader sees half of either.
#include "pc/machine/call_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "pc/dos/dos.h"
#include "pc/host/console/console.h"
#include "pc/host/line/line.h"
#include "pc/host/loop.h"
#include "pc/machine/machine.h"

namespace machine {
namespace {

struct Record {
    bool on = false;
    CallPlaces places;
    CallerFacts caller;
    bool callerKnown = false;
    std::string reason;
    time_t start = 0;
    time_t callerAt = 0;
};
Record record;

std::string LocalTime(time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// A text between double quotes on one line: the caller's name is the
// caller's own, so no byte of it may end the value or the line.
std::string Quoted(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

bool WriteWhole(int fd, const std::string& text) {
    return write(fd, text.data(), text.size()) == ssize_t(text.size());
}

void WriteState() {
    const std::string& path = record.places.statePath;
    if (path.empty() || !record.on) return;
    std::string text = "pid=" + std::to_string(getpid()) + "\n" +
                       "node=" + std::to_string(record.places.node) + "\n" +
                       "start=" + std::to_string(int64_t(record.start)) + "\n";
    if (record.callerKnown) {
        text += "caller=" + host::Cp437ToUtf8(record.caller.name) + "\n";
        text += "driver=" + record.caller.driver + "\n";
        text += "minutes_left=" + std::to_string(record.caller.minutesLeft) + "\n";
        text += "minutes_left_at=" + std::to_string(int64_t(record.callerAt)) + "\n";
        std::string name;
        host::LineTally tally;
        if (record.caller.port != 0 && host::ComLineTally(record.caller.port, name, tally)) {
            text += "line=" + name + "\n";
            if (!tally.peer.empty()) text += "peer=" + tally.peer + "\n";
        }
    }
    std::string console = dos::GetEnv("DOS_CONSOLE");
    if (console.starts_with("unix:")) text += "console=" + console.substr(5) + "\n";
    std::string temporary = path + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    bool written = WriteWhole(fd, text);
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

// Under systemd standard error is the journal's stream when JOURNAL_STREAM
// names its device and inode: a line there with a priority prefix is a
// journal entry of that priority.
bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat st {};
    return fstat(STDERR_FILENO, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

}  // namespace

void RecordCall(const CallPlaces& places) {
    record = {};
    record.on = true;
    record.places = places;
    record.start = std::time(nullptr);
    // Replacing a file by a rename may wait for the disk (0.6 to 16 ms seen
    // under load): the state is written once the door first waits, after
    // its first words have gone to the caller.
    host::BeforeNextBlock(WriteState);
}

void NoteCaller(const CallerFacts& caller) {
    if (!record.on) return;
    record.caller = caller;
    record.callerKnown = true;
    record.callerAt = std::time(nullptr);
    host::BeforeNextBlock(WriteState);
}

void NoteCallEnd(const std::string& reason) {
    record.reason = reason;
}

void EndCallRecord(int exitCode, const std::string& shownReason) {
    if (!record.on) return;
    record.on = false;
    if (!record.places.statePath.empty()) unlink(record.places.statePath.c_str());
    time_t end = std::time(nullptr);
    std::string line = "start=" + LocalTime(record.start) + " end=" + LocalTime(end) +
                       " node=" + std::to_string(record.places.node);
    line += " caller=" + Quoted(record.callerKnown ? host::Cp437ToUtf8(record.caller.name) : "");
    std::string name;
    host::LineTally tally;
    bool serial = record.callerKnown && record.caller.port != 0 &&
                  host::ComLineTally(record.caller.port, name, tally);
    line += " line=" + Quoted(serial ? name : "local");
    if (!tally.peer.empty()) line += " peer=" + Quoted(tally.peer);
    line += " driver=" + (record.callerKnown ? record.caller.driver : std::string("-"));
    line += " exit=" + std::to_string(exitCode);
    std::string reason = !record.reason.empty() ? host::Cp437ToUtf8(record.reason) : shownReason;
    line += " reason=" + Quoted(reason);
    // Minutes begun, as a BBS counts them.
    int64_t seconds = int64_t(end - record.start);
    line += " minutes=" + std::to_string(seconds <= 0 ? 0 : (seconds + 59) / 60);
    line += " in=" + std::to_string(tally.in) + " out=" + std::to_string(tally.out);
    // What an `,auto` line found out about the caller's terminal.
    if (serial) {
        std::string terminal = host::DescribeCaller(host::ComCaller(record.caller.port));
        if (!terminal.empty()) line += " terminal=" + Quoted(terminal);
    }
    line += "\n";

    if (!record.places.logPath.empty()) {
        int fd =
            open(record.places.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
        if (fd >= 0) {
            WriteWhole(fd, line);
            close(fd);
        }
    }
    if (StderrIsJournal()) {
        std::string entry = "<6>filtrace: call " + line;
        WriteWhole(STDERR_FILENO, entry);
    }
}

void ResetCallRecord() {
    record = {};
}

}  // namespace machine
