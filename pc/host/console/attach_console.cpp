// The door's side of the attachable console. The terminal renderer draws
// into a pipe whose bytes this module sends on to the sysop's socket without
// ever blocking: a sysop whose terminal stalls is let go, never the door.
// The renderer reads the sysop's keys from a second pipe.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "pc/host/console/attach.h"
#include "pc/host/console/attach_protocol.h"
#include "pc/host/console/terminal.h"
#include "pc/host/loop.h"

static_assert(host::attach::LargestSide == host::LargestTerminalSide);

namespace host {
namespace {

constexpr int GreetingMs = 5000;        // a connection that does not greet in time is closed
constexpr size_t MostPending = 4;       // connections still greeting
constexpr size_t MostQueued = 4 << 20;  // screen bytes the sysop has not taken: stalled
constexpr int GoodbyeMs = 2000;         // for the last bytes of an orderly end
constexpr int ScreenPipeBytes = 1 << 20;
constexpr int SmallestScreenPipe = 256 << 10;
constexpr std::string_view EndMark = "\x1b_filtrace:end\x1b\\";
// What the sysop's connection gives in one turn: a paste of any size moves
// on a turn at a time, and the caller's keys are served between.
constexpr size_t MostSysopBytesPerTurn = 4096;

struct Pending {
    int fd = -1;
    std::string greeting;
    int64_t deadline = 0;
};

struct Sysop {
    int fd = -1;
    attach::FrameReader frames;
    std::string queued;  // screen bytes not yet sent
    int keysRead = -1, keysWrite = -1;
    int screenRead = -1, screenWrite = -1;
    bool keysSent = false;  // keys went to the renderer in this round
    // Keys of a frame that the key pipe had no room for: nothing more is
    // read from the sysop until they are in it.
    std::string keysHeld;
};

// A sysop who detached in order: the last screen bytes and the end mark
// leave through the loop's turns, so the door goes on meanwhile.
struct Leaving {
    int fd = -1;
    std::string queued;
    int64_t deadline = 0;
};

int listenFd = -1;
int timerFd = -1;
Leaving leaving;
std::string socketPath;
dev_t socketDev = 0;
ino_t socketIno = 0;
std::vector<Pending> pending;
Sysop sysop;

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Best effort on a connection about to close: a refusal's reason.
void SayAndClose(int& fd, std::string_view text) {
    ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)n;
    CloseFd(fd);
}

bool SameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

bool MakePipe(int& readEnd, int& writeEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readEnd = ends[0];
    writeEnd = ends[1];
    return true;
}

void TakeScreenBytes() {
    if (sysop.screenRead < 0) return;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(sysop.screenRead, buffer, sizeof buffer);
        if (n <= 0) return;
        sysop.queued.append(buffer, size_t(n));
    }
}

// Sends what it can now; false when the connection has failed.
bool SendQueued(int fd, std::string& queued) {
    while (!queued.empty()) {
        ssize_t n = send(fd, queued.data(), queued.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            queued.erase(0, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

bool SendQueued() {
    return SendQueued(sysop.fd, sysop.queued);
}

// The leaving sysop's connection, served by a turn: closed once all has
// gone, the connection failed or its time is up.
void ServeLeaving() {
    if (leaving.fd < 0) return;
    if (SendQueued(leaving.fd, leaving.queued) && !leaving.queued.empty() &&
        NowMs() < leaving.deadline)
        return;
    CloseFd(leaving.fd);
    leaving = Leaving{};
}

// The sysop leaves (or the door ends): the renderer gives the terminal back,
// and on an orderly end its last bytes reach the sysop before the close.
void ClosePipes(Sysop& s) {
    for (int* fd : {&s.keysRead, &s.keysWrite, &s.screenRead, &s.screenWrite})
        CloseFd(*fd);
}

void Detach(bool orderly) {
    if (sysop.fd < 0) return;
    CloseTerminal();
    TakeScreenBytes();
    if (orderly) {
        // One that is still leaving goes now: it has had its time.
        CloseFd(leaving.fd);
        leaving =
            Leaving{sysop.fd, std::move(sysop.queued) + std::string(EndMark), NowMs() + GoodbyeMs};
        sysop.fd = -1;
        ServeLeaving();
    }
    CloseFd(sysop.fd);
    ClosePipes(sysop);
    sysop = Sysop{};
}

// A greeted connection becomes the sysop's terminal; false when it is refused.
bool Attach(Pending& p, const attach::Hello& hello) {
    if (sysop.fd >= 0 || TerminalActive()) {
        SayAndClose(p.fd, "no another sysop is attached to this console\n");
        return false;
    }
    Sysop s;
    if (!MakePipe(s.keysRead, s.keysWrite) || !MakePipe(s.screenRead, s.screenWrite)) {
        ClosePipes(s);
        SayAndClose(p.fd, "no the door cannot make its pipes\n");
        return false;
    }
    // A whole picture of a tall screen must fit, since the renderer blocks on
    // a full pipe and only this line of the program empties it.
    for (int size = ScreenPipeBytes; size >= SmallestScreenPipe; size /= 2)
        if (fcntl(s.screenWrite, F_SETPIPE_SZ, size) >= 0) break;
    if (fcntl(s.screenWrite, F_GETPIPE_SZ) < SmallestScreenPipe) {
        ClosePipes(s);
        SayAndClose(p.fd, "no the door cannot make a pipe large enough for its screen\n");
        return false;
    }
    int flags = fcntl(s.screenWrite, F_GETFL);
    fcntl(s.screenWrite, F_SETFL, flags & ~O_NONBLOCK);
    s.fd = p.fd;
    p.fd = -1;
    s.queued = "ok\n";
    sysop = std::move(s);
    if (!OpenTerminalOn(sysop.keysRead, sysop.screenWrite, hello.type.c_str(), hello.rows,
                        hello.cols)) {
        int fd = sysop.fd;
        ClosePipes(sysop);
        sysop = Sysop{};
        SayAndClose(fd, "no the door knows no terminal of type " + hello.type + "\n");
        return false;
    }
    TakeScreenBytes();
    if (!SendQueued()) {
        Detach(false);
        return false;
    }
    return true;
}

void Accept() {
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // The socket file's mode keeps others out; the peer's uid is checked
        // all the same (a process of root's or one that inherited the file).
        if (!SameUser(fd)) {
            SayAndClose(fd, "no this console belongs to another user\n");
            continue;
        }
        if (pending.size() >= MostPending) {
            SayAndClose(fd, "no too many sysops are connecting at once\n");
            continue;
        }
        pending.push_back({fd, {}, NowMs() + GreetingMs});
    }
}

void ServeGreetings() {
    int64_t now = NowMs();
    for (Pending& p : pending) {
        char buffer[attach::LongestGreeting];
        ssize_t n = recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            CloseFd(p.fd);
            continue;
        }
        if (n > 0) p.greeting.append(buffer, size_t(n));
        size_t end = p.greeting.find('\n');
        if (end == std::string::npos) {
            if (p.greeting.size() >= attach::LongestGreeting || now >= p.deadline)
                SayAndClose(p.fd, "no this is a Filtrace sysop console: use filtrace attach\n");
            continue;
        }
        std::optional<attach::Hello> hello =
            attach::ReadHello(std::string_view(p.greeting).substr(0, end));
        // Keys typed right behind the greeting go to the door in its frames.
        std::string rest = p.greeting.substr(end + 1);
        if (!hello) {
            SayAndClose(p.fd, "no this is a Filtrace sysop console: use filtrace attach\n");
            continue;
        }
        if (Attach(p, *hello)) sysop.frames.pending = rest;
    }
    std::erase_if(pending, [](const Pending& p) { return p.fd < 0; });
}

// Keys into the renderer's pipe as far as it has room; false while some wait.
bool PassKeys(std::string_view keys) {
    while (!keys.empty()) {
        ssize_t w = write(sysop.keysWrite, keys.data(), keys.size());
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        sysop.keysSent = true;
        keys.remove_prefix(size_t(w));
    }
    sysop.keysHeld.assign(keys);
    return keys.empty();
}

// The frames received so far, until one's keys find the pipe full.
void TakeFrames() {
    uint8_t kind;
    std::string bytes;
    while (sysop.fd >= 0 && sysop.keysHeld.empty() && sysop.frames.Next(kind, bytes)) {
        switch (kind) {
            case attach::FrameKeys:
                PassKeys(bytes);
                break;
            case attach::FrameSize:
                // The greeting's limits: a frame outside them is dropped.
                if (auto size = attach::ReadSize(bytes)) ResizeTerminal(size->first, size->second);
                break;
            case attach::FrameDetach:
                Detach(true);
                return;
            default:
                Detach(false);
                return;
        }
    }
}

// One turn's share of the sysop's connection: what is held first, then at
// most one read, and none while the key pipe is full (the connection then
// holds the rest, and the sysop's client waits).
void ServeSysop() {
    if (sysop.fd < 0) return;
    if (!sysop.keysHeld.empty() && !PassKeys(std::string(sysop.keysHeld))) return;
    TakeFrames();
    if (sysop.fd < 0 || !sysop.keysHeld.empty()) return;
    char buffer[MostSysopBytesPerTurn];
    ssize_t n;
    do {
        n = recv(sysop.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        Detach(false);  // the sysop's terminal closed
        return;
    }
    if (n > 0) sysop.frames.pending.append(buffer, size_t(n));
    TakeFrames();
}

// A socket file at path from a door that is gone answers no connection.
bool Stale(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                   errno == ECONNREFUSED;
    close(fd);
    return refused;
}

void SendScreen() {
    if (sysop.fd < 0) return;
    TakeScreenBytes();
    if (!SendQueued() || sysop.queued.size() > MostQueued) Detach(false);
}

// One round of the console's work; EndKey when the door should look at its
// keyboard and screen again (keys came, or a sysop attached and sees
// nothing yet).
unsigned Serve() {
    int attached = sysop.fd;
    Accept();
    if (!pending.empty()) ServeGreetings();
    ServeSysop();
    SendScreen();
    return sysop.fd != attached || sysop.keysSent ? unsigned(EndKey) : 0u;
}

// The console's descriptors in the host's event loop: the listening socket,
// connections still greeting (and a timer for the first of their deadlines),
// the sysop's connection, and room on it while screen bytes wait.
class ConsoleSource : public Source {
  public:
    bool Prepare(std::vector<pollfd>& fds) override {
        fds.push_back({listenFd, POLLIN, 0});
        for (const Pending& p : pending)
            fds.push_back({p.fd, POLLIN, 0});
        if (!pending.empty() && timerFd >= 0) {
            int64_t first = pending.front().deadline;
            for (const Pending& p : pending)
                first = std::min(first, p.deadline);
            int64_t left = std::max<int64_t>(first - NowMs(), 1);
            itimerspec when{};
            when.it_value.tv_sec = left / 1000;
            when.it_value.tv_nsec = (left % 1000) * 1000000;
            timerfd_settime(timerFd, 0, &when, nullptr);
            fds.push_back({timerFd, POLLIN, 0});
        }
        if (sysop.fd >= 0) {
            // Keys held for the key pipe: room there, not more keys, is awaited.
            bool held = !sysop.keysHeld.empty();
            short events = short((held ? 0 : POLLIN) | (sysop.queued.empty() ? 0 : POLLOUT));
            fds.push_back({sysop.fd, events, 0});
            if (held) fds.push_back({sysop.keysWrite, POLLOUT, 0});
        }
        if (leaving.fd >= 0) {
            fds.push_back({leaving.fd, POLLOUT, 0});
            DueWithin(int(std::max<int64_t>(leaving.deadline - NowMs(), 0)) + 1);
        }
        return false;
    }
    unsigned Dispatch(const pollfd* fds, size_t n) override {
        ServeLeaving();
        bool events = false;
        for (size_t i = 0; i < n; ++i)
            events = events || fds[i].revents != 0;
        if (!events) return 0;
        uint64_t expired;
        if (timerFd >= 0) {
            ssize_t r = read(timerFd, &expired, sizeof expired);
            (void)r;
        }
        sysop.keysSent = false;
        return Serve();
    }
};
ConsoleSource source;

}  // namespace

bool OpenAttachConsole(const std::string& path, std::string& error) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = path + ": a socket path of 1 to " + std::to_string(sizeof address.sun_path - 1) +
                " characters is expected";
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket";
            return false;
        }
        if (!Stale(path)) {
            error = path + " is the console of a door that is running";
            return false;
        }
        unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // The file is made with mode 0600 from the start: no moment when others may connect.
    mode_t previous = umask(0177);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int bindError = errno;
    umask(previous);
    if (bound != 0 || listen(fd, 4) != 0) {
        error = path + ": " + std::strerror(bound != 0 ? bindError : errno);
        close(fd);
        return false;
    }
    if (lstat(path.c_str(), &st) != 0 || chmod(path.c_str(), 0600) != 0) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        unlink(path.c_str());
        return false;
    }
    listenFd = fd;
    socketPath = path;
    socketDev = st.st_dev;
    socketIno = st.st_ino;
    timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    AddSource(&source);
    return true;
}

bool AttachConsoleOpen() {
    return listenFd >= 0;
}

void CloseAttachConsole() {
    if (listenFd < 0) return;
    Detach(true);
    // The door's end: the last bytes leave through the loop's waits.
    while (leaving.fd >= 0) {
        if (!IdleBlocking()) poll(nullptr, 0, 1);
        Wait(int(std::max<int64_t>(leaving.deadline - NowMs(), 0)) + 1);
        ServeLeaving();
    }
    for (Pending& p : pending)
        CloseFd(p.fd);
    pending.clear();
    RemoveSource(&source);
    CloseFd(listenFd);
    CloseFd(timerFd);
    // Only our own socket: another door may have taken the path meanwhile.
    struct stat st {};
    if (lstat(socketPath.c_str(), &st) == 0 && st.st_dev == socketDev && st.st_ino == socketIno)
        unlink(socketPath.c_str());
    socketPath.clear();
}

void PollAttachConsole() {
    if (listenFd < 0) return;
    Serve();
}

void SendAttachedScreen() {
    SendScreen();
}

}  // namespace host
