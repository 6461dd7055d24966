// DOS_KEYBOARD: key bytes from a file, a FIFO or a descriptor-like device.
// The file is read as keys are asked for and never polled at its end.
#include "pc/host/console/keyboard_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pc/host/loop.h"

namespace host {
namespace {

int fd = -1;
bool watched = false;
std::string pending;
size_t pos = 0;

void Drop() {
    if (fd < 0) return;
    if (watched) UnwatchFd(fd);
    close(fd);
    fd = -1;
    watched = false;
}

// Reads what is there now; closes the source at its end.
void Fill() {
    if (fd < 0) return;
    pending.erase(0, pos);
    pos = 0;
    char buffer[4096];
    ssize_t n;
    do {
        n = read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        pending.append(buffer, size_t(n));
    else if (n == 0 || errno != EAGAIN)
        Drop();
}

}  // namespace

bool OpenKeyboardFile(const std::string& path) {
    CloseKeyboardFile();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    bool fifo = S_ISFIFO(st.st_mode);
    fd = open(path.c_str(), (fifo ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // A plain file is always readable: watching it would end every idle wait.
    if (!S_ISREG(st.st_mode)) {
        WatchFd(fd);
        watched = true;
    }
    return true;
}

void CloseKeyboardFile() {
    Drop();
    pending.clear();
    pos = 0;
}

int KeyboardFileNextKey(char bytes[2]) {
    size_t need = pos < pending.size() && pending[pos] == 0 ? 2 : 1;
    if (pending.size() - pos < need) Fill();
    size_t have = pending.size() - pos;
    if (have == 0) return 0;
    if (pending[pos] != 0) {
        bytes[0] = pending[pos++];
        return 1;
    }
    if (have >= 2) {
        bytes[0] = 0;
        bytes[1] = pending[pos + 1];
        pos += 2;
        return 2;
    }
    if (fd < 0) pos = pending.size();  // a lone 0 at the very end
    return 0;
}

bool KeyboardFileLive() {
    return fd >= 0 || pos < pending.size();
}

}  // namespace host
