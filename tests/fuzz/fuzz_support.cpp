/*
 * Gives the fuzz targets a repeatable start and the tools to check a run. A target calls FuzzReset
 * before each input and may then call FuzzRemoteDoor, which builds a call in progress on the state
 * just reset. Input bytes are consumed through a cursor that only moves forward, so the order of
 * reads decides what each byte means. The capture file's handle carries over between inputs and is
 * closed by the next reset.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "kit/lifecycle/startup.h"
#include "kit/output/capture.h"
#include "kit/records/records.h"
#include "kit/screen/local_ansi.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"
#include "tests/support/fossil_fake.h"
#include "tests/support/reset_kit.h"

namespace {

void ThrowEnd(int code) {
    throw ProgramEnded{code};
}

}  // namespace

fixture::BbsTree& FuzzTree() {
    static std::unique_ptr<fixture::BbsTree> tree = [] {
        setenv("DOS_CONSOLE", "none", 1);
        unsetenv("DOS_KEYBOARD");
        for (int port = 1; port <= 8; ++port)
            unsetenv(("DOS_COM" + std::to_string(port)).c_str());
        auto t = std::make_unique<fixture::BbsTree>();
        t->SetEnvironment();
        // The last input's blocks go back to the heap before its own
        // statics go, so that the leak check at the end sees none.
        std::atexit([] {
            // Registered while the tree is still being built, so this runs after the tree's
            // destructor and must not call FuzzTree().
            if (CaptureFile.handle >= 0) dos::CloseText(CaptureFile);
            ResetKit();
        });
        return t;
    }();
    return *tree;
}

void FuzzReset() {
    FuzzTree();
    // Forgotten by the reset, so closed here: one descriptor less per input.
    if (CaptureFile.handle >= 0) dos::CloseText(CaptureFile);
    ResetKit();
    dos::SetHaltHook(ThrowEnd);
    timer::UseFakeClock(1996, 3, 7, 12, 0, 0);
    timer::SetFakeClockStep(50);
}

void FuzzRemoteDoor() {
    AllocKitMemory();
    ResetLocalAnsi();
    ScriptedFossil::Install();
    BbsConfig.ComSpeed = 38400;
    BbsConfig.ComDriver = 1;
    BbsConfig.ComPort = 1;
    BbsConfig.Lines25 = 1;
    BbsConfig.DataDir = fixture::BbsTree::DataDirPath;
    BbsConfig.NodeFileDir = fixture::BbsTree::NodeDir;
    DoorInfo.Emulation = "ANS";
    DoorInfo.UserLines = 24;
    DoorInfo.Node = 1;
    DoorInfo.LogonTime = "12:00:00";
    DoorState().TimeAllowed = 3600;
    DoorState().ScreenLines = 25;
    DoorState().PageLines = 1;
    // The index is the string's number less 51, so string 71 lands at 20 and 72 at 21.
    KitRoot->StringBlocks[1][71 - 51] = "@X0FMore?";
    KitRoot->StringBlocks[1][72 - 51] = "@X0EMore (Y/n/ns)?";
    crt::TextMode(3);
    dos::CheckIo(
        dos::CreateText(CaptureFile, std::string(fixture::BbsTree::DataDirPath) + "\\VELCAP.1"));
    DoorInfo.CaptureOn = 1;
}

void FuzzFail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
    std::abort();
}

uint8_t FuzzInput::Byte() {
    return pos_ < size_ ? data_[pos_++] : 0;
}

std::string FuzzInput::Take(size_t n) {
    // Compared with what is left, not as pos_ + n, which could wrap for a huge n; pos_ never
    // passes size_.
    if (n > size_ - pos_) n = size_ - pos_;
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
}

std::string FuzzInput::Rest() {
    return Take(size_ - pos_);
}

std::vector<size_t> FuzzInput::Cuts(size_t n, size_t most) {
    std::vector<size_t> cuts;
    size_t count = Byte() % (most + 1);
    size_t at = 0;
    for (size_t i = 0; i < count && n > 1; ++i) {
        // Steps of 1 to 16 keep the offsets rising. With n = 10 and bytes 2, 3, 20 the count is 2
        // and the cuts are 4 and 9.
        at += 1 + Byte() % 16;
        if (at >= n) break;
        cuts.push_back(at);
    }
    return cuts;
}

// The views point into the caller's text, which must outlive them. "abcdef" cut at 2, 2, 9 gives
// "ab" and "cdef"; an empty text still gives one empty piece.
std::vector<std::string_view> Pieces(std::string_view text, const std::vector<size_t>& cuts) {
    std::vector<std::string_view> pieces;
    size_t from = 0;
    for (size_t cut : cuts) {
        if (cut <= from || cut >= text.size()) continue;
        pieces.push_back(text.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

std::string LocalScreenState() {
    std::string state(reinterpret_cast<const char*>(crt::VideoMemory()),
                      size_t(crt::ScreenRows()) * crt::Columns * 2);
    // The commas keep neighbouring numbers apart, so 1, 12 and 11, 2 differ.
    for (int v : {crt::WindowLeft(), crt::WindowTop(), crt::WindowRight(), crt::WindowBottom(),
                  crt::WhereX(), crt::WhereY(), int(crt::TextAttr())})
        state += std::to_string(v) + ",";
    return state;
}

bool CursorInsideWindow() {
    // The cursor counts from 1 at the window's own corner, so it is held against the window's
    // size: columns 10 to 20 allow 1 to 11.
    int width = crt::WindowRight() - crt::WindowLeft() + 1;
    int height = crt::WindowBottom() - crt::WindowTop() + 1;
    return crt::WindowLeft() >= 1 && crt::WindowRight() <= crt::Columns && crt::WindowTop() >= 1 &&
           crt::WindowBottom() <= crt::ScreenRows() && crt::WhereX() >= 1 &&
           crt::WhereX() <= width && crt::WhereY() >= 1 && crt::WhereY() <= height;
}
