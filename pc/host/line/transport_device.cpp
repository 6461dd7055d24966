/*
 * Opens a path as one descriptor for both directions and hands it to the tty code, which takes it
 * raw if it is a terminal.
 */
#include "pc/host/line/transport_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

std::unique_ptr<DeviceTransport> DeviceTransport::Open(const std::string& path,
                                                       std::string& error) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<DeviceTransport>(new DeviceTransport(fd));
}

DeviceTransport::DeviceTransport(int fd) {
    Attach(fd, fd);
    TakeTty(fd, true);
}

void DeviceTransport::Close() {
    // Comes before the close, as the saved settings can only be put back through an open
    // descriptor.
    GiveBackTty();
    if (Connected()) close(ReadFd());
    Detach();
}

}  // namespace host
