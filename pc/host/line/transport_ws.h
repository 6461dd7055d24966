// A `ws:HOST:PORT` line: a tcp: line whose caller speaks WebSocket (a page
// in a browser). The listening socket, the answer and the ring are the tcp:
// line's; on the call's connection the framing library takes the HTTP
// upgrade and the frames, fed from the line's own reads and writes, so that
// it runs inside the host loop's turns with no loop or thread of its own.
// The payload of text and binary frames alike is the caller's bytes; the
// door's bytes go out in binary frames, as they are not always whole UTF-8
// characters. A peer that breaks the protocol, or sends a message beyond
// MessageLimit, has its connection closed: the call ends. A browser has no
// ring: a later caller, while the call goes on, is told at once that the
// line is busy (an HTTP 503), so that the page can try its next line.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pc/host/line/transport_tcp.h"

namespace host {

class WsTransport : public TcpTransport {
  public:
    static constexpr size_t MessageLimit = 64 * 1024;

    static std::unique_ptr<WsTransport> Listen(std::string_view hostName, std::string_view port,
                                               std::string& error);
    ~WsTransport() override;

    bool TakeCall(std::string& early) override;
    void WatchForCall(std::vector<pollfd>& fds) override;
    bool CallCame(const pollfd* fds, size_t n) override;
    bool Ringing() override;
    ssize_t Read(uint8_t* buffer, size_t max) override;
    ssize_t Write(const uint8_t* data, size_t n) override;
    bool HoldsInput() const override;
    bool HungUp(bool& readableEnd) override;
    void ShutDown() override;
    void EndCall() override;
    void Close() override;

    struct Session;

  private:
    WsTransport(int listenFd, std::string where);
    void RefuseWaiting();

    std::unique_ptr<Session> session_;
};

}  // namespace host
