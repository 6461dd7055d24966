// A pty standing for the sysop's terminal, with libvterm reading what is
// drawn on it, and TERM set to xterm-256color while it is open: for the tests
// of what the console's screen looks like on a terminal. Header only, for
// the suites built with libvterm.
#pragma once

#ifdef FILTRACE_HAVE_VTERM

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/vterm_screen.h"

namespace testvt {

class PtyTerminal {
  public:
    PtyTerminal() = default;
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;
    ~PtyTerminal() { Close(); }

    // False when no pty of that size can be had.
    bool Open(int rows, int cols) {
        const char* term = std::getenv("TERM");
        if (term != nullptr) savedTerm_ = term;
        termSet_ = true;
        setenv("TERM", "xterm-256color", 1);
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
        winsize ws{uint16_t(rows), uint16_t(cols), 0, 0};
        if (ioctl(master_, TIOCSWINSZ, &ws) != 0) return false;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave_ < 0) return false;
        fcntl(master_, F_SETFL, O_NONBLOCK);
        screen_ = std::make_unique<Screen>(rows, cols, true);
        return true;
    }

    void Close() {
        screen_.reset();
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
        slave_ = master_ = -1;
        if (!termSet_) return;
        termSet_ = false;
        if (savedTerm_)
            setenv("TERM", savedTerm_->c_str(), 1);
        else
            unsetenv("TERM");
    }

    int Slave() const { return slave_; }  // the terminal's side, for the door
    int Master() const { return master_; }

    // Feeds what was drawn, until nothing more comes for 50 ms.
    void Pump() {
        char buffer[65536];
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, 50) > 0) {
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            screen_->Feed(std::string_view(buffer, size_t(n)));
        }
    }

    Screen& View() { return *screen_; }

  private:
    int master_ = -1, slave_ = -1;
    std::unique_ptr<Screen> screen_;
    std::optional<std::string> savedTerm_;
    bool termSet_ = false;
};

}  // namespace testvt

#endif
