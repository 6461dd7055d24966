// What the kinds of transport that may sit on a tty share (a serial device
// or pty, an inherited descriptor, standard I/O): raw mode with the settings
// found kept to give back, and on a modem line its modem lines and the line
// format as termios settings.
#pragma once

#include <termios.h>

#include "pc/host/line/transport.h"

namespace host {

class TtyTransport : public Transport {
  public:
    bool ReadModemLines(ModemStatus& status) override;
    bool SetDtr(bool on) override;
    bool SetRts(bool on) override;
    void Apply(const LineFormat& format) override;

  protected:
    // Raw bytes both ways when fd is a tty, with CLOCAL so that the kernel
    // leaves carrier to the door. A modem line also loses HUPCL, so that
    // closing never drops the call, and the kernel's own flow control; it
    // takes the line format, and its modem lines where it has them. A
    // terminal (standard I/O) has neither.
    void TakeTty(int fd, bool modemLine);
    // The settings found before TakeTty.
    void GiveBackTty();

  private:
    void SetModemLine(int bit, bool on);

    int ttyFd_ = -1;
    termios saved_{};
    bool modemLine_ = false;
    bool modemLines_ = false;
};

}  // namespace host
