// The local ANSI screen: a byte stream leaves the same screen whether it
// comes whole or in pieces (a sequence may span two texts), and the cursor
// never leaves the window, whatever the caller's screen length, the local
// screen's rows and the status line.
#include <string>

#include "kit/records/records.h"
#include "kit/screen/local_ansi.h"
#include "pc/crt/crt.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Setting {
    uint8_t userLines;
    bool rows50;
    bool statusLine;
};

void Start(const Setting& s) {
    FuzzReset();
    AllocKitMemory();
    ResetLocalAnsi();
    DoorInfo.UserLines = s.userLines;
    DoorInfo.StatusLineOn = s.statusLine;
    crt::TextMode(3, s.rows50);
    DoorState().ScreenLines = uint8_t(crt::ScreenRows());
    ClearLocalScreen();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzInput input(bytes, size);
    uint8_t flags = input.Byte();
    Setting setting{input.Byte(), (flags & 1) != 0, (flags & 2) != 0};
    std::vector<size_t> cuts = input.Cuts(size, 12);
    std::string stream = input.Rest();

    Start(setting);
    LocalAnsiText(stream);
    FUZZ_CHECK(CursorInsideWindow());
    std::string whole = LocalScreenState();

    Start(setting);
    for (std::string_view piece : Pieces(stream, cuts)) {
        LocalAnsiText(piece);
        FUZZ_CHECK(CursorInsideWindow());
    }
    FUZZ_CHECK(LocalScreenState() == whole);

    // One character at a time, as the pipeline's raw writes give them.
    Start(setting);
    for (char c : stream)
        LocalAnsiChar(c);
    FUZZ_CHECK(LocalScreenState() == whole);
    return 0;
}
