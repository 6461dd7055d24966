// A descriptor the door was given (fd:N): a socket, or a tty with modem
// lines. It is used without blocking and given back as it was found: open,
// with its flags and a tty's settings.
#pragma once

#include <memory>
#include <string>

#include "pc/host/line/tty.h"

namespace host {

class DescriptorTransport : public TtyTransport {
  public:
    // Null with the reason in error when fd is not open.
    static std::unique_ptr<DescriptorTransport> Adopt(int fd, std::string& error);

    void Close() override;

  protected:
    // A tty on readFd is a modem line, or a terminal without modem lines.
    DescriptorTransport(int readFd, int writeFd, bool modemLine);
    static bool CheckOpen(int fd, std::string& error);

  private:
    int savedReadFlags_ = -1, savedWriteFlags_ = -1;
};

}  // namespace host
