// A `tcp:HOST:PORT` line: a listening socket whose first connection is the
// call. The door's first output answers, as a modem's answer would: from
// then on the connection is taken the moment it comes, and what the door
// said meanwhile goes out first. A connection waiting before that is a
// ring. The call's connection is closed with the call; the listening
// socket stays until the line closes, so that later callers ring but are
// never taken.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pc/host/line/transport.h"

namespace host {

class TcpTransport : public Transport {
  public:
    // Listens on host:port (host empty or "*" for every address; "[::1]"
    // style for IPv6). Null with the reason in error.
    static std::unique_ptr<TcpTransport> Listen(std::string_view hostName, std::string_view port,
                                                std::string& error);

    void EndCall() override;
    void Close() override;

    bool AwaitingCall() const override { return !tookCall_ && listenFd_ >= 0; }
    void Answer(const uint8_t* data, size_t n) override;
    void WatchForCall(std::vector<pollfd>& fds) override;
    bool CallCame(const pollfd* fds, size_t n) override;
    bool TakeCall(std::string& early) override;
    bool Ringing() override;
    bool StopAwaiting() override;

  protected:
    TcpTransport(int listenFd, std::string where) : listenFd_(listenFd), where_(std::move(where)) {}
    static int ListenFd(std::string_view hostName, std::string_view port, std::string& error);
    // The listening socket (-1 once closed), and whether the call was taken.
    int ListeningFd() const { return listenFd_; }
    bool TookCall() const { return tookCall_; }
    // A connection that waits, or -1 when none does.
    static int AcceptWaiting(int listenFd);

  private:
    int listenFd_;
    std::string where_;       // HOST:PORT as the setting names it
    std::string early_;       // the door's output before the caller came
    bool answering_ = false;  // answered, waiting for the caller
    bool ringSeen_ = false;   // a waiting connection has woken the door once
    bool tookCall_ = false;
};

}  // namespace host
