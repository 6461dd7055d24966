// Times the output pipeline on a mix of what the door prints: transfer
// report lines with colour codes, and ANSI art lines with cursor moves and
// colours.
//
//   pipeline_bench [benchmark options]
//
// - Pipeline: PrintLine of each text with the capture switch on and the call
//   local: MCI expansion, the local ANSI screen and the capture sink
//   (a plain file). Bytes are those of the texts before expansion.
// - LocalAnsiScreen: the expanded byte stream, as the caller receives it, fed
//   to the local ANSI screen.
// - Vterm: the same bytes fed to libvterm (vterm_input_write with a screen).
// At the end it prints the local ANSI screen's rate over libvterm's.
// Targets: the local ANSI screen at least as fast as libvterm, the whole
// pipeline at least 20 MB/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kit/comm/local_ansi.h"
#include "kit/core/records.h"
#include "kit/core/startup.h"
#include "kit/display/capture.h"
#include "kit/display/mci.h"
#include "kit/display/output.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"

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

void SetUpDoor() {
    static bool done = false;
    if (done) return;
    done = true;
    crt::TextMode(3);
    DoorInfo.Emulation = "ANS";
    DoorInfo.UserLines = 24;
    DoorInfo.LocalMode = 1;
    DoorState().ScreenLines = 25;
    BbsConfig.Lines25 = 1;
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

void Pipeline(benchmark::State& state) {
    SetUpDoor();
    std::vector<Str255> texts;
    size_t bytes = 0;
    for (const std::string& t : MixOfTexts()) {
        texts.emplace_back(t);
        bytes += texts.back().size();
    }
    for (auto _ : state) {
        for (const Str255& text : texts)
            PrintLine(text);
        if (ftruncate(CaptureFile.handle, 0) == 0) lseek(CaptureFile.handle, 0, SEEK_SET);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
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
    std::printf("\npipeline: %.1f MB/s (target 20)\n", pipeline);
    std::printf("local ANSI screen: %.1f MB/s\n", local);
    if (vterm > 0)
        std::printf("libvterm: %.1f MB/s; local ANSI screen / libvterm = %.2f (target 1.00)\n",
                    vterm, local / vterm);
    benchmark::Shutdown();
    return 0;
}
