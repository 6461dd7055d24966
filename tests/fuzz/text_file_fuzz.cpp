// The BBS's text files of any content, shown to a remote ANSI caller through
// the pipeline and raw: the display returns or ends the call, pages on the
// caller's scripted keys, and keeps the local cursor in its window.
#include <string>

#include "kit/output/text_file.h"
#include "kit/records/records.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fossil_fake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzInput input(bytes, size);
    FuzzReset();
    FuzzRemoteDoor();
    uint8_t flags = input.Byte();
    DoorState().PagingOn = flags & 1;
    DoorInfo.UserLines = input.Byte();
    DoorInfo.Emulation = (flags & 2) ? "ANS" : "ASC";
    DoorState().FileShowOff = (flags & 0x80) != 0;
    ScriptedFossil::CallerTypes(input.Take(input.Byte() % 32));
    ScriptedFossil::CallerTypes(std::string(256, '\r'), 1000);
    const char* extension = (flags & 4) ? ".PCB" : (flags & 2) ? ".ANS" : ".ASC";
    std::string file = input.Rest();
    FuzzTree().Remove("C:\\VELDAN\\TEXT\\FUZZ.PCB");
    FuzzTree().WriteFile(std::string("C:\\VELDAN\\TEXT\\FUZZ") + extension, file);

    bool shown = false;
    std::optional<int> ended = EndCode([&] {
        if (flags & 8) {
            shown = ShowRawFile("C:\\VELDAN\\TEXT\\FUZZ");
        } else {
            shown = ShowTextFile("C:\\VELDAN\\TEXT\\FUZZ");
        }
    });
    if (ended) return 0;
    FUZZ_CHECK(shown);
    FUZZ_CHECK(CursorInsideWindow());
    return 0;
}
