// Host lines over descriptors, and the flush timer that sends what the door
// wrote once it pauses.
#include "pc/host/line/line_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "pc/host/idle.h"
#include "pc/host/line/tcp.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// Output leaves when this much has piled up; beyond OutLimit the line is
// busy and takes nothing until some has left.
constexpr size_t FlushThreshold = 4096;
constexpr size_t OutLimit = 64 * 1024;
// A pause this long after the door's last write sends the rest; a door that
// keeps writing has it sent after a few such spans at the latest.
constexpr auto FlushDelay = std::chrono::microseconds(300);
constexpr int MaxPostpone = 3;
constexpr int MaxBackoffMs = 50;
// Modem status is asked of the host at most this often; the kit reads it
// before every byte it sends.
constexpr auto StatusInterval = std::chrono::milliseconds(1);
constexpr int CallsPerClockRead = 16;
// What a hang-up or the program's end waits for buffered output.
constexpr int HangUpDrainMs = 2000;
constexpr int CloseDrainMs = 2000;

bool IsSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// One thread for every line: it sleeps until a line has output pending,
// then sends it after a short pause.
class Flusher {
  public:
    void Schedule(StreamLine* line, Clock::duration delay) {
        std::lock_guard<std::mutex> g(lock_);
        if (!started_) {
            started_ = true;
            std::thread([this] { Run(); }).detach();
        }
        due_.push_back({line, Clock::now() + delay});
        wake_.notify_one();
    }
    // The door is about to wait: every line sends what it holds now.
    void FlushAll() {
        std::lock_guard<std::mutex> g(lock_);
        for (const Entry& e : due_)
            e.line->FlushNow();
    }
    // After this the flusher never touches the line again.
    void Forget(StreamLine* line) {
        std::unique_lock<std::mutex> g(lock_);
        due_.erase(std::remove_if(due_.begin(), due_.end(),
                                  [line](const Entry& e) { return e.line == line; }),
                   due_.end());
        idle_.wait(g, [&] { return flushing_ != line; });
    }

  private:
    struct Entry {
        StreamLine* line;
        Clock::time_point when;
    };
    void Run() {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            if (due_.empty()) {
                wake_.wait(g);
                continue;
            }
            auto next = std::min_element(due_.begin(), due_.end(),
                                         [](auto& a, auto& b) { return a.when < b.when; });
            if (next->when > Clock::now()) {
                wake_.wait_until(g, next->when);
                continue;
            }
            StreamLine* line = next->line;
            due_.erase(next);
            flushing_ = line;
            g.unlock();
            line->TimedFlush();
            g.lock();
            flushing_ = nullptr;
            idle_.notify_all();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::vector<Entry> due_;
    StreamLine* flushing_ = nullptr;
    bool started_ = false;
};

void FlushBeforeIdle();

// Never destroyed: its thread may still run while the program's statics go.
Flusher& TheFlusher() {
    static Flusher* f = [] {
        SetIdleHook(FlushBeforeIdle);
        return new Flusher;
    }();
    return *f;
}

void FlushBeforeIdle() {
    TheFlusher().FlushAll();
}

speed_t SpeedFor(uint32_t bps) {
    static const struct {
        uint32_t bps;
        speed_t code;
    } speeds[] = {
        {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    speed_t best = B9600;
    uint32_t bestDistance = UINT32_MAX;
    for (auto& s : speeds) {
        uint32_t d = s.bps > bps ? s.bps - bps : bps - s.bps;
        if (d < bestDistance) {
            bestDistance = d;
            best = s.code;
        }
    }
    return best;
}

}  // namespace

StreamLine::StreamLine(Kind kind, StreamOptions options) : kind_(kind), options_(options) {}

StreamLine::~StreamLine() {
    Close();
}

std::shared_ptr<StreamLine> StreamLine::OpenDevice(const std::string& path, StreamOptions options,
                                                   std::string& error) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::shared_ptr<StreamLine> line(new StreamLine(Kind::Device, options));
    std::lock_guard<std::mutex> g(line->lock_);
    line->ownFds_ = true;
    line->StartCallLocked(fd, fd);
    return line;
}

std::shared_ptr<StreamLine> StreamLine::Listen(std::string_view hostName, std::string_view port,
                                               StreamOptions options, std::string& error) {
    int fd = ListenTcp(hostName, port, error);
    if (fd < 0) return nullptr;
    std::shared_ptr<StreamLine> line(new StreamLine(Kind::Tcp, options));
    line->listenFd_ = fd;
    line->ownFds_ = true;
    line->unanswered_.store(true, std::memory_order_release);
    return line;
}

std::shared_ptr<StreamLine> StreamLine::Adopt(Kind kind, int readFd, int writeFd,
                                              StreamOptions options, std::string& error) {
    if (fcntl(readFd, F_GETFL) < 0 || fcntl(writeFd, F_GETFL) < 0) {
        error = "descriptor " + std::to_string(readFd) + " is not open";
        return nullptr;
    }
    std::shared_ptr<StreamLine> line(new StreamLine(kind, options));
    std::lock_guard<std::mutex> g(line->lock_);
    line->StartCallLocked(readFd, writeFd);
    return line;
}

// Raw bytes both ways; CLOCAL so that the kernel leaves carrier to us, and
// no HUPCL, so that closing never drops the call.
void StreamLine::MakeRawLocked(int fd) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return;
    if (!restoreTermios_) {
        savedTermios_ = t;
        termiosFd_ = fd;
        restoreTermios_ = true;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (kind_ != Kind::Stdio) t.c_cflag &= ~(HUPCL | CRTSCTS);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

void StreamLine::StartCallLocked(int readFd, int writeFd) {
    readFd_ = readFd;
    writeFd_ = writeFd;
    readIsSocket_ = IsSocket(readFd);
    writeIsSocket_ = IsSocket(writeFd);
    // Sockets are used with MSG_DONTWAIT; other descriptors get O_NONBLOCK,
    // and an inherited one gets its flags back when the line closes.
    if (!readIsSocket_) {
        int fl = fcntl(readFd, F_GETFL);
        if (!ownFds_) savedReadFlags_ = fl;
        if (fl >= 0) fcntl(readFd, F_SETFL, fl | O_NONBLOCK);
    }
    if (!writeIsSocket_ && writeFd != readFd) {
        int fl = fcntl(writeFd, F_GETFL);
        if (!ownFds_) savedWriteFlags_ = fl;
        if (fl >= 0) fcntl(writeFd, F_SETFL, fl | O_NONBLOCK);
    }
    if (isatty(readFd)) {
        MakeRawLocked(readFd);
        int bits = 0;
        modemControl_ = kind_ != Kind::Stdio && ioctl(readFd, TIOCMGET, &bits) == 0;
    }
    inCall_ = true;
    everInCall_ = true;
    pollFd_.store(readFd, std::memory_order_release);
    WatchFd(readFd);
    watching_ = true;
    MarkStatusStaleLocked();
    if (options_.telnet) {
        std::string offer = telnet_.Offer();
        out_ += offer;
        FlushLocked();
    }
}

// The call is over: nothing more is read, what is written is dropped.
void StreamLine::HangUpLocked() {
    if (!inCall_) return;
    inCall_ = false;
    pollFd_.store(-1, std::memory_order_release);
    if (watching_) {
        UnwatchFd(readFd_);
        watching_ = false;
    }
    out_.clear();
    outPos_ = 0;
    if (kind_ == Kind::Tcp && readFd_ >= 0) {
        close(readFd_);
        readFd_ = writeFd_ = -1;
    }
    MarkStatusStaleLocked();
    Wake();
}

bool StreamLine::ListeningLocked() const {
    return kind_ == Kind::Tcp && !everInCall_ && !closed_ && listenFd_ >= 0;
}

// The door's first output answers the call: it waits for the caller, as the
// modem's answer would. Only the first call is ever taken.
void StreamLine::AnswerCall() {
    std::lock_guard<std::mutex> o(answerLock_);
    int listenFd;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!ListeningLocked()) return;
        listenFd = listenFd_;
    }
    int fd = AcceptTcp(listenFd);
    std::lock_guard<std::mutex> g(lock_);
    if (fd < 0) return;
    unanswered_.store(false, std::memory_order_release);
    if (closed_) {
        close(fd);
        return;
    }
    StartCallLocked(fd, fd);
}

void StreamLine::Close() {
    Drain(CloseDrainMs);
    {
        std::lock_guard<std::mutex> g(lock_);
        if (closed_) return;
        closed_ = true;
        unanswered_.store(false, std::memory_order_release);
        int readFd = readFd_, writeFd = writeFd_;
        bool wasInCall = readFd >= 0;
        if (watching_) UnwatchFd(readFd);
        watching_ = false;
        inCall_ = false;
        pollFd_.store(-1, std::memory_order_release);
        if (restoreTermios_) tcsetattr(termiosFd_, TCSANOW, &savedTermios_);
        if (wasInCall && savedReadFlags_ >= 0) fcntl(readFd, F_SETFL, savedReadFlags_);
        if (wasInCall && savedWriteFlags_ >= 0) fcntl(writeFd, F_SETFL, savedWriteFlags_);
        if (ownFds_ && readFd >= 0) close(readFd);
        if (ownFds_ && writeFd >= 0 && writeFd != readFd) close(writeFd);
        if (listenFd_ >= 0) close(listenFd_);
        readFd_ = writeFd_ = listenFd_ = -1;
    }
    // Out of the call now, so no write schedules it again.
    TheFlusher().Forget(this);
}

void StreamLine::FillLocked() {
    if (!inCall_) return;
    uint8_t raw[4096];
    ssize_t r = readIsSocket_ ? recv(readFd_, raw, sizeof raw, MSG_DONTWAIT)
                              : read(readFd_, raw, sizeof raw);
    if (r < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) HangUpLocked();
        return;
    }
    if (r == 0) {
        HangUpLocked();
        return;
    }
    if (inPos_ == in_.size()) {
        in_.clear();
        inPos_ = 0;
    }
    std::string data, reply;
    if (options_.telnet)
        telnet_.Receive(raw, static_cast<size_t>(r), data, reply);
    else
        data.assign(reinterpret_cast<char*>(raw), static_cast<size_t>(r));
    if (options_.utf8) {
        for (char c : data)
            utf8_.Feed(static_cast<uint8_t>(c), in_);
    } else {
        in_ += data;
    }
    if (!reply.empty()) {
        out_ += reply;
        FlushLocked();
    }
}

void StreamLine::FlushLocked() {
    while (inCall_ && PendingLocked() > 0) {
        const char* p = out_.data() + outPos_;
        size_t n = PendingLocked();
        ssize_t r = writeIsSocket_ ? send(writeFd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL)
                                   : write(writeFd_, p, n);
        if (r > 0) {
            outPos_ += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A write to a line whose other end is gone: the carrier is lost,
        // nothing else happens.
        HangUpLocked();
        return;
    }
    if (outPos_ == out_.size()) {
        out_.clear();
        outPos_ = 0;
    } else if (outPos_ >= FlushThreshold) {
        out_.erase(0, outPos_);
        outPos_ = 0;
    }
}

size_t StreamLine::Read(uint8_t* buffer, size_t max) {
    std::lock_guard<std::mutex> g(lock_);
    if (inPos_ == in_.size()) FillLocked();
    size_t n = std::min(max, in_.size() - inPos_);
    std::memcpy(buffer, in_.data() + inPos_, n);
    inPos_ += n;
    return n;
}

size_t StreamLine::Write(const uint8_t* data, size_t n) {
    if (unanswered_.load(std::memory_order_acquire)) AnswerCall();
    size_t taken = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!inCall_) return n;
        while (taken < n) {
            if (PendingLocked() >= OutLimit) {
                FlushLocked();
                if (!inCall_) return n;
                if (PendingLocked() >= OutLimit) break;
            }
            uint8_t b = data[taken++];
            if (options_.utf8 && b >= 0x80) {
                std::string u;
                EncodeCp437AsUtf8(b, u);
                for (char c : u)
                    TelnetCodec::Send(static_cast<uint8_t>(c), out_);
            } else if (options_.telnet) {
                TelnetCodec::Send(b, out_);
            } else {
                out_ += static_cast<char>(b);
            }
        }
        if (PendingLocked() >= FlushThreshold) FlushLocked();
        if (!inCall_) return n;
        ++writesSinceTimer_;
        if (PendingLocked() == 0 || flushScheduled_) return taken;
        flushScheduled_ = true;
        flushBackoffMs_ = 0;
        postponed_ = 0;
        writesSinceTimer_ = 0;
    }
    TheFlusher().Schedule(this, FlushDelay);
    return taken;
}

void StreamLine::FlushNow() {
    std::lock_guard<std::mutex> g(lock_);
    FlushLocked();
}

void StreamLine::TimedFlush() {
    std::chrono::microseconds delay;
    {
        std::lock_guard<std::mutex> g(lock_);
        // While the door is still writing, it sends full buffers itself;
        // the timer waits for the pause, but not for ever.
        if (writesSinceTimer_ > 0 && postponed_ < MaxPostpone && inCall_ && PendingLocked() > 0) {
            writesSinceTimer_ = 0;
            ++postponed_;
            delay = FlushDelay;
        } else {
            flushScheduled_ = false;
            FlushLocked();
            if (!inCall_ || PendingLocked() == 0) return;
            // The other end is not taking it: try again, less and less often.
            flushBackoffMs_ = std::min(MaxBackoffMs, std::max(1, flushBackoffMs_ * 2));
            delay = std::chrono::milliseconds(flushBackoffMs_);
            flushScheduled_ = true;
        }
    }
    TheFlusher().Schedule(this, delay);
}

bool StreamLine::Drain(int waitMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int fd;
        {
            std::lock_guard<std::mutex> g(lock_);
            FlushLocked();
            if (!inCall_ || PendingLocked() == 0) return true;
            fd = writeFd_;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    }
}

bool StreamLine::WaitReadable(int ms) {
    int fd;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (inPos_ < in_.size()) return true;
        fd = inCall_ ? readFd_ : -1;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, fd >= 0 ? 1 : 0, ms) <= 0) return false;
    std::lock_guard<std::mutex> g(lock_);
    if (inPos_ == in_.size()) FillLocked();
    return inPos_ < in_.size();
}

bool StreamLine::WaitWritable(int ms) {
    int fd;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!inCall_ || PendingLocked() < OutLimit) return true;
        fd = writeFd_;
    }
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, ms);
    std::lock_guard<std::mutex> g(lock_);
    FlushLocked();
    return !inCall_ || PendingLocked() < OutLimit;
}

// The other end has gone when the descriptor reports a hang-up and nothing
// it sent before is still unread: the last bytes of a call are not lost.
bool StreamLine::PeerGoneLocked() {
    pollfd p[2] = {{readFd_, POLLIN | POLLRDHUP, 0}, {writeFd_, 0, 0}};
    if (poll(p, writeFd_ == readFd_ ? 1 : 2, 0) <= 0) return false;
    bool hangUp = (p[0].revents & (POLLHUP | POLLERR | POLLRDHUP)) ||
                  (writeFd_ != readFd_ && (p[1].revents & (POLLHUP | POLLERR)));
    if (!hangUp) return false;
    int waiting = 0;
    if (inPos_ < in_.size() || (ioctl(readFd_, FIONREAD, &waiting) == 0 && waiting > 0))
        return false;
    if ((p[0].revents & POLLIN) && !(p[0].revents & POLLHUP)) {
        FillLocked();  // an end of file that poll reports as readable
        return !inCall_;
    }
    HangUpLocked();
    return true;
}

namespace {

// The status is kept for a while anyway, and the UART reads it on every byte
// it sends: the coarse clock costs a fraction of a precise read.
Clock::time_point CoarseNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

}  // namespace

void StreamLine::MarkStatusStaleLocked() {
    statusAt_ = {};
    statusFresh_.store(false, std::memory_order_release);
}

void StreamLine::RefreshStatusLocked() {
    auto now = CoarseNow();
    callsSinceRefresh_.store(0, std::memory_order_relaxed);
    if (statusAt_ != Clock::time_point{} && now - statusAt_ < StatusInterval) {
        statusFresh_.store(true, std::memory_order_release);
        return;
    }
    statusAt_ = now;
    ModemStatus s;
    bool known = false;
    if (inCall_ && modemControl_) {
        int bits = 0;
        if (ioctl(readFd_, TIOCMGET, &bits) == 0) {
            s.cts = bits & TIOCM_CTS;
            s.dsr = bits & TIOCM_DSR;
            s.ring = bits & TIOCM_RI;
            s.carrier = bits & TIOCM_CD;
            known = true;
        }
    }
    if (!known) {
        s.cts = s.dsr = true;
        // Until the door answers, the call is there for it to answer: a door
        // that watches carrier does not give up before its first output.
        s.carrier = ListeningLocked() || (inCall_ && !PeerGoneLocked());
        s.ring = kind_ == Kind::Tcp && listenFd_ >= 0 && ConnectionWaiting(listenFd_);
    }
    status_ = s;
    statusBits_.store(static_cast<uint8_t>(s.cts | s.dsr << 1 | s.ring << 2 | s.carrier << 3),
                      std::memory_order_relaxed);
    // A hang-up noticed on the way has marked the status stale again.
    if (statusAt_ != Clock::time_point{}) statusFresh_.store(true, std::memory_order_release);
}

ModemStatus StreamLine::Status() {
    // A send loop asks before every byte: between two looks at the clock the
    // kept status answers without the lock.
    if (statusFresh_.load(std::memory_order_acquire) &&
        callsSinceRefresh_.fetch_add(1, std::memory_order_relaxed) < CallsPerClockRead) {
        uint8_t b = statusBits_.load(std::memory_order_relaxed);
        return ModemStatus{bool(b & 1), bool(b & 2), bool(b & 4), bool(b & 8)};
    }
    std::lock_guard<std::mutex> g(lock_);
    RefreshStatusLocked();
    return status_;
}

void StreamLine::SetDtr(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    bool was = dtr_;
    dtr_ = on;
    if (!inCall_) return;
    if (modemControl_) {
        int bit = TIOCM_DTR;
        ioctl(readFd_, on ? TIOCMBIS : TIOCMBIC, &bit);
        MarkStatusStaleLocked();
        return;
    }
    if (was && !on && (readIsSocket_ || writeIsSocket_)) {
        // A socket has no modem to hang up: dropping DTR ends the connection,
        // after what the door sent before it has gone out.
        auto deadline = Clock::now() + std::chrono::milliseconds(HangUpDrainMs);
        FlushLocked();
        while (inCall_ && PendingLocked() > 0 && Clock::now() < deadline) {
            pollfd p{writeFd_, POLLOUT, 0};
            poll(&p, 1, 50);
            FlushLocked();
        }
        if (!inCall_) return;
        if (readIsSocket_) shutdown(readFd_, SHUT_RDWR);
        if (writeIsSocket_ && writeFd_ != readFd_) shutdown(writeFd_, SHUT_RDWR);
        HangUpLocked();
    }
}

void StreamLine::SetRts(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    rts_ = on;
    if (!inCall_ || !modemControl_) return;
    int bit = TIOCM_RTS;
    ioctl(readFd_, on ? TIOCMBIS : TIOCMBIC, &bit);
    MarkStatusStaleLocked();
}

void StreamLine::Apply(const LineFormat& format) {
    std::lock_guard<std::mutex> g(lock_);
    if (!inCall_ || kind_ == Kind::Stdio || !isatty(readFd_)) return;
    termios t;
    if (tcgetattr(readFd_, &t) != 0) return;
    if (format.bitsPerSecond != 0) {
        speed_t s = SpeedFor(format.bitsPerSecond);
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
    }
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
    switch (format.dataBits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }
    switch (format.parity) {
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            break;
        case 'E':
            t.c_cflag |= PARENB;
            break;
        case 'M':
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 'S':
            t.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (format.stopBits == 2) t.c_cflag |= CSTOPB;
    tcsetattr(readFd_, TCSADRAIN, &t);
}

}  // namespace host
