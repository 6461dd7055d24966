// A loopback port for a test's listener. The kernel's own pick (bind to port
// 0) comes from the ephemeral range, which every connecting client also draws
// its local port from: in a parallel run another test's client could take the
// port between the pick and the door's bind. Ports below that range are only
// ever taken by an explicit bind.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "tests/support/test_support.h"

namespace {

constexpr int FirstPort = 20000;
constexpr int PortCount = 12000;  // up to 31999, below the usual 32768

bool CanBind(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

}  // namespace

int FreeTcpPort() {
    static std::atomic<uint64_t> state{
        uint64_t(getpid()) * 0x9E3779B97F4A7C15ull ^
        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())};
    for (int tries = 0; tries < 200; ++tries) {
        // One step of a 64-bit LCG: processes started together still spread out.
        uint64_t x = state.fetch_add(0x9E3779B97F4A7C15ull) * 6364136223846793005ull;
        int port = FirstPort + int((x >> 33) % PortCount);
        if (CanBind(port)) return port;
    }
    return -1;
}
