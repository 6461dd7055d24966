// Output through the serial port layer alone: the kit's ComSendText of
// report-sized texts through each driver (one INT 14h call or one THR write
// a byte) and the host line, to a caller on a socket pair who reads as fast
// as it can; beside it, the floor: a plain process's 4 KB writes to the same
// kind of socket, read the same way. The door's whole report (scan, MCI,
// local screen) is measured by serial_bench.
//
//   line_bench [--megabytes N] [--driver 1|2]
//
// Target: at least 50 MB/s through either driver.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "kit/drivers/com_port.h"
#include "kit/records/records.h"
#include "pc/crt/crt.h"
#include "pc/machine/machine.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::atomic<bool> drained{false};

// Reads until total bytes have come; returns when they have.
void Drain(int fd, size_t total) {
    char buffer[65536];
    for (size_t got = 0; got < total;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got += size_t(n);
    }
    drained.store(true);
}

double Driver(int driver, int caller, size_t total) {
    BbsConfig.ComDriver = uint8_t(driver);
    ComOpen();
    std::string line(253, ' ');
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = char('A' + i % 26);
    Str255 text(line);
    size_t perText = line.size() + 2;
    size_t texts = total / perText;
    drained.store(false);
    auto t0 = std::chrono::steady_clock::now();
    std::thread reader(Drain, caller, texts * perText);
    for (size_t i = 0; i < texts; ++i)
        ComSendLine(text);
    // The door's next wait sends the rest, as at its prompt.
    while (!drained.load())
        crt::Delay(1);
    reader.join();
    double mbps = double(texts * perText) / Seconds(t0) / 1e6;
    ComClose();
    return mbps;
}

double PlainWriter(size_t total) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    std::string chunk(4096, 'x');
    auto t0 = std::chrono::steady_clock::now();
    drained.store(false);
    std::thread reader(Drain, sv[1], total);
    for (size_t sent = 0; sent < total;) {
        ssize_t w = write(sv[0], chunk.data(), std::min(chunk.size(), total - sent));
        if (w <= 0) break;
        sent += size_t(w);
    }
    reader.join();
    double mbps = double(total) / Seconds(t0) / 1e6;
    close(sv[0]);
    close(sv[1]);
    return mbps;
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = 64;
    int only = 0;  // both drivers
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--megabytes") megabytes = size_t(std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--driver") only = std::atoi(argv[i + 1]);
    }
    size_t total = megabytes << 20;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
    std::string com = "fd:" + std::to_string(sv[0]);
    setenv("DOS_COM1", com.c_str(), 1);
    setenv("DOS_CONSOLE", "none", 1);
    unsetenv("DOS_FOSSIL");
    unsetenv("DOS_KEYBOARD");
    char* args[] = {argv[0], nullptr};
    machine::PowerOn(1, args);
    BbsConfig.ComPort = 1;
    BbsConfig.ComSpeed = 115200;
    BbsConfig.DataBits = 8;
    BbsConfig.Parity = 'N';
    BbsConfig.StopBits = 1;
    double fossil = only == 2 ? 0 : Driver(1, sv[1], total);
    double uart = only == 1 ? 0 : Driver(2, sv[1], total);
    double plain = PlainWriter(total);
    std::printf("line output, %zu MB of 255-byte lines to a reader on a socket pair:\n", megabytes);
    if (only != 2)
        std::printf("  FOSSIL (INT 14h 01h a byte): %.1f MB/s = %.1f ns a byte\n", fossil,
                    1e3 / fossil);
    if (only != 1)
        std::printf("  UART (THR write a byte):     %.1f MB/s = %.1f ns a byte\n", uart,
                    1e3 / uart);
    std::printf("  plain writer (floor):        %.1f MB/s\n", plain);
    std::fflush(stdout);
    _exit(0);
}
