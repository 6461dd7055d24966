// asciinema v2: a JSON header line, then one JSON array per event:
// [seconds, "o" or "i", "text"].
#include "pc/host/line/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "pc/host/line/utf8.h"
#include "pc/host/loop.h"

namespace host {
namespace {

// Output that follows within this many milliseconds joins the same event:
// a screen the door sends in pieces replays as one.
constexpr int64_t JoinMs = 10;
// Gathered text beyond this goes out as an event of its own.
constexpr size_t EventLimit = 16 * 1024;

void AppendJson(std::string& out, const std::string& utf8) {
    out += '"';
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

}  // namespace

std::unique_ptr<CallRecording> CallRecording::Start(const std::string& dir, bool dos,
                                                    std::string& error) {
    if (dir.empty()) {
        error = "no directory named";
        return nullptr;
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = dir + ": " + std::strerror(errno);
        return nullptr;
    }
    time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    // Two calls in one second (two nodes, one directory) each get a file.
    for (int n = 1; n < 100; ++n) {
        std::string path = dir + "/" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".cast";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = path + ": " + std::strerror(errno);
            return nullptr;
        }
        fchmod(fd, 0600);  // whatever the umask: it holds the callers' typing
        std::unique_ptr<CallRecording> r(new CallRecording(fd, path, dos));
        char stampText[32];
        std::strftime(stampText, sizeof stampText, "%Y-%m-%d %H:%M:%S", &local);
        std::string header = "{\"version\": 2, \"width\": " + std::to_string(Columns) +
                             ", \"height\": " + std::to_string(Rows) +
                             ", \"timestamp\": " + std::to_string(int64_t(now)) + ", \"title\": ";
        AppendJson(header, std::string("Filtrace call ") + stampText);
        header += ", \"env\": {\"TERM\": \"ansi\"}}\n";
        if (!WriteAll(fd, header)) {
            error = path + ": " + std::strerror(errno);
            return nullptr;
        }
        return r;
    }
    error = dir + ": no free name for " + stamp;
    return nullptr;
}

CallRecording::CallRecording(int fd, std::string path, bool dos)
    : fd_(fd), path_(std::move(path)), codecs_(false, true, dos), startMs_(LoopClockMs()) {}

CallRecording::~CallRecording() {
    Write();
    close(fd_);
}

void CallRecording::Event(char kind, int64_t at) {
    if (kind_ != kind || at - eventMs_ > JoinMs || eventText_.size() > EventLimit) EndEvent();
    if (kind_ == 0) {
        kind_ = kind;
        eventMs_ = at;
        if (waitingSince_ < 0) waitingSince_ = at;
    }
}

void CallRecording::Output(const uint8_t* data, size_t n) {
    if (n == 0) return;
    Event('o', LoopClockMs());
    while (n > 0) {
        size_t took = codecs_.Encode(data, n, scratch_);
        eventText_.append(reinterpret_cast<const char*>(scratch_.Data()), scratch_.Size());
        scratch_.Clear();
        data += took;
        n -= took;
    }
}

void CallRecording::Input(const char* data, size_t n) {
    if (n == 0) return;
    Event('i', LoopClockMs());
    // As typed: the controls as they came, the rest as characters.
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(data[i]);
        if (b < 0x80)
            eventText_ += char(b);
        else
            EncodeCp437AsUtf8(b, eventText_);
    }
}

void CallRecording::EndEvent() {
    if (kind_ == 0) return;
    int64_t ms = eventMs_ - startMs_;
    if (ms < 0) ms = 0;
    char time[32];
    std::snprintf(time, sizeof time, "[%lld.%03lld, \"%c\", ", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000), kind_);
    unwritten_ += time;
    AppendJson(unwritten_, eventText_);
    unwritten_ += "]\n";
    kind_ = 0;
    eventText_.clear();
}

int CallRecording::Tick() {
    if (waitingSince_ < 0) return -1;
    int64_t left = waitingSince_ + WriteWithinMs - LoopClockMs();
    if (left > 0) return int(left);
    Write();
    return -1;
}

void CallRecording::Write() {
    EndEvent();
    if (!unwritten_.empty()) {
        // A full disk loses the recording's tail, never the call.
        WriteAll(fd_, unwritten_);
        unwritten_.clear();
    }
    waitingSince_ = -1;
}

}  // namespace host
