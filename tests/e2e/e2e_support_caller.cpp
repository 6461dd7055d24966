// The end-to-end harness: the caller's end of a line.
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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_support_internal.h"

// Plays the remote caller on a serial line: it takes over descriptors, sends bytes, and gathers
// what the door prints both as searchable text and on a terminal screen. Pump does the reading for
// the other methods; it strips telnet commands when that is switched on, appends to received_ and
// feeds the screen. Send and the waiting methods run it in a loop against a deadline. Once eof_ is
// set nothing more is read until Adopt brings in a new line.
extern char** environ;

namespace e2e {

using internal::CloseFd;
using internal::FindProgram;
using internal::KeyOf;

// --- CallerLine ------------------------------------------------------------------

CallerLine::CallerLine(int readFd, int writeFd) {
    Adopt(readFd, writeFd);
}

CallerLine::~CallerLine() {
    Hangup();
}

// Both arguments may be the same descriptor, as for a socket or pty. The object closes the pair it
// held and owns the new one; received_ is kept, so text from an earlier line can still match a
// search from offset 0.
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
    // One descriptor may serve both directions and must then be closed once: a second close could
    // hit a number reused in the meantime.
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
            // A short write is normal on a non-blocking line: with 10 bytes to send and 4
            // accepted, 6 remain for the next turn.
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

// Returns the plain data and answers option requests on the way. A command cut off by the end of a
// read waits in pendingTelnet_: after 255 251 nothing is consumed, and when a 1 follows, the three
// bytes are taken together and answered with 255 253 1.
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
            // Wont and Dont get no reply, so the two sides cannot go on answering each other.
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
    // This comes last because in refers to the same string; i stands at the start of an incomplete
    // command, or at the end.
    pendingTelnet_.erase(0, i);
    return out;
}

// True means that the line is still usable, not that bytes came: a poll that stays quiet for ms
// milliseconds returns true as well.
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

// The search covers what is already in received_ from the given offset, so earlier output succeeds
// at once, even on a closed line, and text split over two reads is still found.
bool CallerLine::ReadUntil(std::string_view text, int limitMs, size_t from) {
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    // Restarts the idle count, so that sleep before this wait does not count against the door.
    watch_.Begin();
    while (received_.find(text, from) == std::string::npos) {
        if (eof_ || readFd_ < 0 || NowUs() > deadline) return false;
        std::string hopeless = watch_.Hopeless();
        if (!hopeless.empty()) {
            // What the door sent before its end may still be on its way (a
            // pty's relay): read until the line has been quiet a while.
            for (size_t had = SIZE_MAX; had != received_.size() && !eof_ && readFd_ >= 0;) {
                // Another round follows until a full second adds nothing; SIZE_MAX differs from
                // any real size, so the first round runs.
                had = received_.size();
                for (int64_t quiet = NowUs() + 1'000'000; NowUs() < quiet && !eof_;)
                    Pump(5);
            }
            if (received_.find(text, from) != std::string::npos) return true;
            std::fprintf(stderr, "e2e: no more waiting for \"%.*s\": %s\n", int(text.size()),
                         text.data(), hopeless.c_str());
            return false;
        }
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

// Reads once even with a limit of 0. Output arriving before the end is still recorded, and a line
// without a descriptor counts as hung up.
bool CallerLine::SawHangup(int limitMs) {
    int64_t deadline = NowUs() + int64_t(limitMs) * 1000;
    do {
        if (readFd_ < 0) return true;
        Pump(1);
    } while (!eof_ && NowUs() < deadline);
    return eof_;
}

}  // namespace e2e
