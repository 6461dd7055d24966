// The output pipeline as a script of calls on a remote ANSI caller with the
// capture on: raw texts reach the caller and the capture file byte for byte
// whether whole or in pieces, a text without codes reaches the caller
// unchanged and the capture file cut to 79 characters, and the local cursor
// stays in the window. Page prompts take the caller's scripted keys, or end
// the call by the idle time-out on the moving fake clock.
#include <string>

#include "kit/lifecycle/startup.h"
#include "kit/output/capture.h"
#include "kit/output/output.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fossil_fake.h"

namespace {

std::string Captured() {
    dos::FlushText(CaptureFile);
    return FuzzTree().ReadFile(std::string(fixture::BbsTree::DataDirPath) + "\\VELCAP.1");
}

bool Plain(std::string_view text) {
    return text.find_first_of(std::string_view("@:\x01", 3)) == std::string_view::npos;
}

void Step(FuzzInput& input) {
    uint8_t op = input.Byte();
    Str255 text = input.Take(input.Byte());
    size_t sentBefore = ScriptedFossil::sent.size();
    std::string capturedBefore = Captured();
    switch (op % 8) {
        case 0: {
            // Raw text in pieces is the raw text whole.
            std::vector<size_t> cuts = input.Cuts(text.size());
            for (std::string_view piece : Pieces(text.view(), cuts))
                RawText(piece);
            FUZZ_CHECK(ScriptedFossil::sent.substr(sentBefore) == text.view());
            FUZZ_CHECK(Captured().substr(capturedBefore.size()) == text.view());
            break;
        }
        case 1:
            RawLine(text);
            FUZZ_CHECK(ScriptedFossil::sent.substr(sentBefore) == text.str() + "\r\n");
            break;
        case 2:
        case 3: {
            PrintText(text);
            // Only a text without codes is known byte for byte: a code's
            // action (a more prompt, a pause) may send prompts of its own.
            if (Plain(text.view())) {
                FUZZ_CHECK(ScriptedFossil::sent.substr(sentBefore) == text.view());
                FUZZ_CHECK(Captured().substr(capturedBefore.size()) ==
                           text.view().substr(0, PlainTextMax));
            }
            break;
        }
        case 4:
            PrintLine(text);
            // A full page's prompt may follow the line.
            if (Plain(text.view())) {
                FUZZ_CHECK(
                    ScriptedFossil::sent.substr(sentBefore).starts_with(text.str() + "\r\n"));
                FUZZ_CHECK(
                    Captured()
                        .substr(capturedBefore.size())
                        .starts_with(std::string(text.view().substr(0, PlainTextMax)) + "\r\n"));
            }
            break;
        case 5:
            CursorTo(input.Byte(), input.Byte());
            break;
        case 6:
            CursorLeft(input.Byte());
            break;
        default:
            ScriptedFossil::CallerTypes(text.view(), input.Byte() * 100);
            DoorState().PagingOn = op & 0x80;
            DoorInfo.UserLines = input.Byte();
            break;
    }
    FUZZ_CHECK(CursorInsideWindow());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzInput input(bytes, size);
    FuzzReset();
    FuzzRemoteDoor();
    uint8_t flags = input.Byte();
    DoorState().PagingOn = flags & 1;
    DoorInfo.UserLines = input.Byte();
    EndCode([&] {
        for (int steps = 0; steps < 64 && input.Left() > 0; ++steps)
            Step(input);
    });
    return 0;
}
