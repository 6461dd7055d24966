#include "pc/host/line/transport_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace host {
namespace {

// Sockets are read and written with MSG_DONTWAIT; any other descriptor gets
// O_NONBLOCK. The flags found, to give back (-1: nothing to give back).
int MakeNonBlocking(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

}  // namespace

bool DescriptorTransport::CheckOpen(int fd, std::string& error) {
    if (fcntl(fd, F_GETFL) >= 0) return true;
    error = "descriptor " + std::to_string(fd) + " is not open";
    return false;
}

std::unique_ptr<DescriptorTransport> DescriptorTransport::Adopt(int fd, std::string& error) {
    if (!CheckOpen(fd, error)) return nullptr;
    return std::unique_ptr<DescriptorTransport>(new DescriptorTransport(fd, fd, true));
}

DescriptorTransport::DescriptorTransport(int readFd, int writeFd, bool modemLine) {
    Attach(readFd, writeFd);
    savedReadFlags_ = MakeNonBlocking(readFd);
    if (writeFd != readFd) savedWriteFlags_ = MakeNonBlocking(writeFd);
    TakeTty(readFd, modemLine);
}

// Left open: the descriptors belong to whoever started the door. Both ends
// may share their flags (one terminal opened once, as 0 and 1): the write
// end's were found after the read end was made non-blocking, so the read
// end's go back last.
void DescriptorTransport::Close() {
    GiveBackTty();
    if (Connected() && savedWriteFlags_ >= 0) fcntl(WriteFd(), F_SETFL, savedWriteFlags_);
    if (Connected() && savedReadFlags_ >= 0) fcntl(ReadFd(), F_SETFL, savedReadFlags_);
    savedReadFlags_ = savedWriteFlags_ = -1;
    Detach();
}

}  // namespace host
