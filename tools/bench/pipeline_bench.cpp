// Times the output pipeline on a mix of what the door prints: transfer
// report lines with colour codes, and ANSI art lines with cursor moves and
// colours.
//
//   pipeline_bench [benchmark options]
//
// - Pipeline: PrintLine of each text as a real call takes it: an ANSI caller
//   on COM1 through the FOSSIL driver, whose host line is a socket that a
//   thread of the benchmark drains as a caller's terminal would; MCI
//   expansion, the local ANSI screen, the capture file (a plain file) and the
//   caller's line. Bytes are those of the texts before expansion.
// - LocalAnsiScreen: the expanded byte stream, as the caller receives it, fed
//   to the local ANSI screen.
// - Vterm: the same bytes fed to libvterm (vterm_input_write with a screen).
// At the end it prints the local ANSI screen's rate over libvterm's and what
// the caller received against what was sent.
// Targets: the local ANSI screen at least as fast as libvterm, the whole
// pipeline at least 20 MB/s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kit/drivers/com_port.h"
#include "kit/lifecycle/startup.h"
#include "kit/output/capture.h"
#include "kit/output/mci.h"
#include "kit/output/output.h"
#include "kit/records/records.h"
#include "kit/screen/local_ansi.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/machine/machine.h"

#ifdef FILTRACE_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

std::string Esc(const std::string& rest) {
    return "\x1b" + rest;
}

std::vector<std::string> MixOfTexts() {
    std::vector<std::string> texts;
    const char* names[] = {"FOO.ZIP", "BARTOOLS.ARJ", "DEMO.LZH", "GAME.EXE", "NEWS.TXT"};
    for (int i = 0; i < 40; ++i) {
        std::string name = names[i % 5];
        texts.push_back("@X0F" + name + std::string(14 - name.size(), ' ') + "@X07C:\\FILES\\" +
                        std::to_string(i % 9) + "  @X0A03-07-96 @X0B12:3" + std::to_string(i % 10) +
                        "  @X0E" + std::to_string(i % 30) + "  @X0D" +
                        std::to_string(2400 * (1 + i % 12)) + (i % 2 ? " @X1FUL" : " @X4FDL") +
                        "@X07");
    }
    for (int i = 0; i < 20; ++i) {
        std::string art = Esc("[" + std::to_string(1 + i % 20) + ";" + std::to_string(1 + i) + "H");
        for (int k = 0; k < 6; ++k) {
            art += Esc("[" + std::to_string(30 + (i + k) % 8) + ";" +
                       std::to_string(40 + (i * k) % 8) + "m");
            art += std::string(6, static_cast<char>(0xB0 + k % 3)) + "\xDB\xDB";
            art += Esc("[" + std::to_string(1 + k) + "C");
        }
        art += Esc("[s") + Esc("[1;70H") + "@X0E*" + Esc("[u") + Esc("[0m") + Esc("[K");
        texts.push_back(art);
    }
    return texts;
}

// The caller's terminal: reads everything the door sends, so that the line
// never holds the door back.
std::atomic<uint64_t> received{0};

void DrainCaller(int fd) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        received += uint64_t(n);
    }
}

void SetUpDoor() {
    static bool done = false;
    if (done) return;
    done = true;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    int door = fcntl(sv[1], F_DUPFD, 10);  // kept across power-on, not close-on-exec
    setenv("DOS_COM1", ("fd:" + std::to_string(door)).c_str(), 1);
    setenv("DOS_CONSOLE", "none", 1);
    unsetenv("DOS_FOSSIL");
    std::thread(DrainCaller, sv[0]).detach();
    static char name[] = "pipeline_bench";
    char* argv[] = {name, nullptr};
    machine::PowerOn(1, argv);

    AllocKitMemory();
    crt::TextMode(3);
    BbsConfig.ComSpeed = 38400;
    BbsConfig.ComDriver = 1;
    BbsConfig.ComPort = 1;
    BbsConfig.Lines25 = 1;
    DoorInfo.Emulation = "ANS";
    DoorInfo.UserLines = 24;
    DoorInfo.LocalMode = 0;
    DoorState().ScreenLines = 25;
    ComOpen();
    // A plain file, as the capture file is; emptied on every pass.
    static char path[] = "/tmp/pipeline_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    dos::CheckIo(dos::CreateText(CaptureFile, path));
    unlink(path);
    DoorInfo.CaptureOn = 1;
}

// The caller's byte stream of the mix: the live expansion with line ends.
std::string CallerBytes() {
    std::string bytes;
    for (const std::string& text : MixOfTexts()) {
        Str255 a, b, c;
        ExpandMci(text, a, b, c, LivePass);
        bytes += a.str() + b.str() + c.str() + "\r\n";
    }
    return bytes;
}

uint64_t sentToCaller = 0;

void Pipeline(benchmark::State& state) {
    SetUpDoor();
    static const uint64_t callerBytesPerPass = [] {
        uint64_t n = 0;
        for (const std::string& text : MixOfTexts()) {
            Str255 a, b, c;
            ExpandMci(text, a, b, c, LivePass);
            n += a.size() + b.size() + c.size() + 2;
        }
        return n;
    }();
    std::vector<Str255> texts;
    size_t bytes = 0;
    for (const std::string& t : MixOfTexts()) {
        texts.emplace_back(t);
        bytes += texts.back().size();
    }
    uint64_t sent = 0;
    for (auto _ : state) {
        for (const Str255& text : texts)
            PrintLine(text);
        if (ftruncate(CaptureFile.handle, 0) == 0) lseek(CaptureFile.handle, 0, SEEK_SET);
        sent += callerBytesPerPass;
    }
    ComFlush();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    sentToCaller += sent;
}
BENCHMARK(Pipeline);

void LocalAnsiScreen(benchmark::State& state) {
    SetUpDoor();
    std::string bytes = CallerBytes();
    for (auto _ : state)
        LocalAnsiText(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(LocalAnsiScreen);

#ifdef FILTRACE_HAVE_VTERM
void Vterm(benchmark::State& state) {
    std::string bytes = CallerBytes();
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state)
        vterm_input_write(vt, bytes.data(), bytes.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    vterm_free(vt);
}
BENCHMARK(Vterm);
#endif

// Keeps each benchmark's rate for the comparison at the end.
class RateReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto rate = [&](const char* name) {
        auto it = reporter.rates.find(name);
        return it == reporter.rates.end() ? 0.0 : it->second;
    };
    double pipeline = rate("Pipeline") / 1e6;
    double local = rate("LocalAnsiScreen") / 1e6;
    double vterm = rate("Vterm") / 1e6;
    // Let the last of it reach the caller before comparing.
    for (int i = 0; i < 200 && received.load() < sentToCaller; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("\npipeline: %.1f MB/s (target 20), with an ANSI caller on a FOSSIL line\n",
                pipeline);
    std::printf("caller received %llu of %llu bytes sent%s\n",
                static_cast<unsigned long long>(received.load()),
                static_cast<unsigned long long>(sentToCaller),
                received.load() == sentToCaller ? "" : "  [bytes lost on the line!]");
    std::printf("local ANSI screen: %.1f MB/s\n", local);
    if (vterm > 0)
        std::printf("libvterm: %.1f MB/s; local ANSI screen / libvterm = %.2f (target 1.00)\n",
                    vterm, local / vterm);
    benchmark::Shutdown();
    return 0;
}
