#include "pc/host/line/transport_ws.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
// GCC 12 with the sanitizers takes an optional of the library's HTTP
// parser, always set before use, for one that may not be.
// Clang has no such warning, and takes an unknown one as an error.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace host {
namespace wire {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;

// The bytes between the socket and the framing library: what the line read
// and the library has yet to take, and what the library wrote and the
// socket has yet to take.
struct Bytes {
    std::string in;
    bool end = false;  // the socket has nothing more to give
    std::string out;
    bool torn = false;  // the library has closed its side
    // A read of the library that found nothing: true when it could finish.
    std::function<bool()> waitingRead;
};

// The stream under the library. Every operation finishes through the
// io_context, never inside the call that starts it, as the library expects.
class Pipe {
  public:
    using executor_type = net::io_context::executor_type;
    Pipe(net::io_context& context, Bytes& bytes) : context_(&context), bytes_(&bytes) {}
    executor_type get_executor() noexcept { return context_->get_executor(); }
    Bytes& Wire() { return *bytes_; }

    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler) {
        return net::async_initiate<Handler, void(error_code, size_t)>(
            [this](auto&& h, const Buffers& b) {
                auto kept = std::make_shared<std::decay_t<decltype(h)>>(std::move(h));
                std::vector<net::mutable_buffer> into(net::buffer_sequence_begin(b),
                                                      net::buffer_sequence_end(b));
                auto attempt = [this, kept, into]() {
                    Bytes& w = *bytes_;
                    if (w.in.empty() && !w.end) return false;
                    size_t n = 0;
                    for (const net::mutable_buffer& to : into) {
                        size_t part = std::min(to.size(), w.in.size() - n);
                        std::memcpy(to.data(), w.in.data() + n, part);
                        n += part;
                    }
                    w.in.erase(0, n);
                    error_code ec = n == 0 ? error_code(net::error::eof) : error_code();
                    Finish(std::move(*kept), ec, n);
                    return true;
                };
                if (!attempt()) bytes_->waitingRead = attempt;
            },
            handler, buffers);
    }

    template <class Buffers, class Handler>
    auto async_write_some(const Buffers& buffers, Handler&& handler) {
        return net::async_initiate<Handler, void(error_code, size_t)>(
            [this](auto&& h, const Buffers& b) {
                Bytes& w = *bytes_;
                if (w.torn) {
                    Finish(std::move(h), net::error::broken_pipe, 0);
                    return;
                }
                size_t n = 0;
                for (auto it = net::buffer_sequence_begin(b); it != net::buffer_sequence_end(b);
                     ++it) {
                    net::const_buffer from(*it);
                    w.out.append(static_cast<const char*>(from.data()), from.size());
                    n += from.size();
                }
                Finish(std::move(h), error_code(), n);
            },
            handler, buffers);
    }

  private:
    template <class Handler>
    void Finish(Handler&& h, error_code ec, size_t n) {
        auto executor = net::get_associated_executor(h, context_->get_executor());
        net::post(executor, [h = std::move(h), ec, n]() mutable { h(ec, n); });
    }
    net::io_context* context_;
    Bytes* bytes_;
};

// The library's close of the connection (a time-out's, a teardown's): the
// socket itself is the line's, which sees the end.
inline void beast_close_socket(Pipe& pipe) {
    pipe.Wire().torn = true;
}

// The library's close of the connection: the socket itself is the line's.
inline void teardown(boost::beast::role_type, Pipe& pipe, error_code& ec) {
    pipe.Wire().torn = true;
    ec = {};
}

template <class Handler>
void async_teardown(boost::beast::role_type, Pipe& pipe, Handler&& handler) {
    pipe.Wire().torn = true;
    net::post(pipe.get_executor(), [h = std::move(handler)]() mutable { h(error_code()); });
}

}  // namespace wire

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;

namespace {

// What the door says before the upgrade is done is kept up to this.
constexpr size_t EarlyLimit = 64 * 1024;
// What is read off the socket for the library at a time.
constexpr size_t ReadChunk = 4096;

}  // namespace

struct WsTransport::Session {
    explicit Session(int fd) : fd(fd), ws(context, bytes) {
        ws.read_message_max(MessageLimit);
        ws.auto_fragment(false);
        ws.binary(true);
    }
    ~Session() {
        // The read waiting for bytes holds the library's operation: it goes
        // before the stream and the context.
        bytes.waitingRead = nullptr;
    }

    int fd;
    net::io_context context;
    net::executor_work_guard<net::io_context::executor_type> work{context.get_executor()};
    wire::Bytes bytes;
    websocket::stream<wire::Pipe> ws;
    boost::beast::flat_buffer message;
    std::string received;  // payload the line has yet to read
    std::string pending;   // the door's bytes for the next message
    std::string sending;   // the message being framed
    bool open = false;     // the upgrade is done
    bool writing = false;
    bool ended = false;  // the connection is over: protocol, close, or the socket's end

    void Start() {
        ws.async_accept([this](error_code ec) {
            if (ec) {
                ended = true;
                return;
            }
            open = true;
            ReadNext();
            WriteNext();
        });
    }
    void ReadNext() {
        ws.async_read(message, [this](error_code ec, size_t) {
            if (ec) {
                ended = true;
                return;
            }
            auto data = message.data();
            received.append(static_cast<const char*>(data.data()), data.size());
            message.consume(message.size());
            ReadNext();
        });
    }
    void WriteNext() {
        if (!open || writing || ended || pending.empty()) return;
        writing = true;
        sending.swap(pending);
        pending.clear();
        ws.async_write(net::buffer(sending), [this](error_code ec, size_t) {
            writing = false;
            sending.clear();
            if (ec) {
                ended = true;
                return;
            }
            WriteNext();
        });
    }
    // The library runs until it waits for bytes; what it wrote goes out.
    void Turn() {
        for (;;) {
            bool fed = bytes.waitingRead && bytes.waitingRead();
            if (fed) bytes.waitingRead = nullptr;
            if (context.poll() == 0 && !fed) break;
        }
        SendOut();
    }
    void SendOut() {
        while (!bytes.out.empty()) {
            ssize_t r = send(fd, bytes.out.data(), bytes.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (r > 0) {
                bytes.out.erase(0, static_cast<size_t>(r));
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            bytes.out.clear();
            ended = true;
            return;
        }
    }
};

std::unique_ptr<WsTransport> WsTransport::Listen(std::string_view hostName, std::string_view port,
                                                 std::string& error) {
    int fd = ListenFd(hostName, port, error);
    if (fd < 0) return nullptr;
    std::string where = "ws:" + std::string(hostName) + ":" + std::string(port);
    return std::unique_ptr<WsTransport>(new WsTransport(fd, std::move(where)));
}

WsTransport::WsTransport(int listenFd, std::string where)
    : TcpTransport(listenFd, std::move(where)) {}

WsTransport::~WsTransport() = default;

bool WsTransport::TakeCall(std::string& early) {
    if (!TcpTransport::TakeCall(early)) return false;
    session_ = std::make_unique<Session>(ReadFd());
    session_->Start();
    session_->Turn();
    return true;
}

void WsTransport::WatchForCall(std::vector<pollfd>& fds) {
    if (!TookCall()) return TcpTransport::WatchForCall(fds);
    if (ListeningFd() >= 0) fds.push_back({ListeningFd(), POLLIN, 0});
}

bool WsTransport::CallCame(const pollfd* fds, size_t n) {
    if (!TookCall()) return TcpTransport::CallCame(fds, n);
    if (n > 0 && (fds[0].revents & POLLIN)) RefuseWaiting();
    return false;
}

bool WsTransport::Ringing() {
    if (!TookCall()) return TcpTransport::Ringing();
    RefuseWaiting();
    return false;
}

void WsTransport::RefuseWaiting() {
    static const char busy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (ListeningFd() < 0) return;
    for (int fd; (fd = AcceptWaiting(ListeningFd())) >= 0;) {
        send(fd, busy, sizeof busy - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        close(fd);
    }
}

ssize_t WsTransport::Read(uint8_t* buffer, size_t max) {
    if (!session_) {
        errno = EAGAIN;
        return -1;
    }
    Session& s = *session_;
    if (!s.ended && !s.bytes.end && s.received.size() < MessageLimit) {
        char raw[ReadChunk];
        ssize_t r = recv(s.fd, raw, sizeof raw, MSG_DONTWAIT);
        if (r > 0)
            s.bytes.in.append(raw, static_cast<size_t>(r));
        else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            s.bytes.end = true;
    }
    s.Turn();
    if (!s.received.empty()) {
        size_t n = std::min(max, s.received.size());
        std::memcpy(buffer, s.received.data(), n);
        s.received.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    if (s.ended || s.bytes.end) return 0;
    errno = EAGAIN;
    return -1;
}

ssize_t WsTransport::Write(const uint8_t* data, size_t n) {
    if (!session_) return static_cast<ssize_t>(n);
    Session& s = *session_;
    s.SendOut();
    if (s.ended) {
        errno = EPIPE;
        return -1;
    }
    // The socket still holds frames back: busy.
    if (!s.bytes.out.empty()) {
        errno = EAGAIN;
        return -1;
    }
    // Until the upgrade is done the door's words are kept up to the limit,
    // and beyond it lost, as a tcp: line's before its caller comes.
    size_t keep = s.open ? n : std::min(n, EarlyLimit - std::min(EarlyLimit, s.pending.size()));
    s.pending.append(reinterpret_cast<const char*>(data), keep);
    s.WriteNext();
    s.Turn();
    return static_cast<ssize_t>(n);
}

// Payload taken off the socket, or an end the line has yet to read.
bool WsTransport::HoldsInput() const {
    return session_ && (!session_->received.empty() || session_->ended);
}

bool WsTransport::HungUp(bool& readableEnd) {
    readableEnd = false;
    if (session_ && !session_->received.empty()) return false;
    if (session_ && session_->ended) {
        readableEnd = true;  // the read finds the end
        return true;
    }
    return Transport::HungUp(readableEnd);
}

// The door hangs up: a close frame first, where the connection is still up.
void WsTransport::ShutDown() {
    if (session_ && session_->open && !session_->ended) {
        Session& s = *session_;
        s.ws.async_close(websocket::close_code::normal, [&s](error_code) { s.ended = true; });
        s.Turn();
    }
    Transport::ShutDown();
}

void WsTransport::EndCall() {
    session_.reset();
    TcpTransport::EndCall();
}

void WsTransport::Close() {
    session_.reset();
    // Callers still waiting hear HTTP's busy, not the telnet line's text.
    RefuseWaiting();
    TcpTransport::Close();
}

}  // namespace host
