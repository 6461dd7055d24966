// A serial device or pty named by its path: the line opens it, puts it in
// raw mode, drives its modem lines (dropping DTR hangs up), takes the line
// format as termios settings, and at the end gives the settings back and
// closes it. A path may also name a FIFO: bytes only, then.
#pragma once

#include <memory>
#include <string>

#include "pc/host/line/tty.h"

namespace host {

class DeviceTransport : public TtyTransport {
  public:
    // Null with the reason in error when the path does not open.
    static std::unique_ptr<DeviceTransport> Open(const std::string& path, std::string& error);

    void Close() override;

  private:
    explicit DeviceTransport(int fd);
};

}  // namespace host
