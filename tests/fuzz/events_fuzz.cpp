// The events file of any content at any time of day: the next event is the
// same whatever line ends the file uses, its fields stay within their sizes,
// and running it ends the call or returns with the local cursor in its
// window.
#include <string>

#include "kit/records/records.h"
#include "kit/wait/events.h"
#include "pc/crt/crt.h"
#include "pc/timer/timer.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fossil_fake.h"

namespace {

constexpr const char* EventsFile = "C:\\VELDAN\\NODE\\EVENTS.1";

EventEntry NextFrom(const std::string& file, int hour, int minute, int second) {
    FuzzTree().WriteFile(EventsFile, file);
    timer::UseFakeClock(1996, 3, 7, hour, minute, second);
    timer::SetFakeClockStep(50);
    DoorState().NextEvent = EventEntry{};
    DoorState().NextEvent.Time = "00:00";
    DoorState().NextEvent.Kind = 1;
    LoadNextEvent();
    return DoorState().NextEvent;
}

// The lines as the file's reader splits them (CR, LF or CR LF; Ctrl-Z ends
// it), joined again with the other line end.
std::string WithOtherLineEnds(const std::string& file, bool crlf) {
    std::string out, line;
    for (size_t i = 0; i < file.size(); ++i) {
        char c = file[i];
        if (c == 26) break;
        if (c == '\r' || c == '\n') {
            out += line + (crlf ? "\r\n" : "\n");
            line.clear();
            if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    return out + line;
}

bool Same(const EventEntry& a, const EventEntry& b) {
    return a.Time == b.Time && a.Kind == b.Kind && a.Param == b.Param;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzInput input(bytes, size);
    FuzzReset();
    FuzzRemoteDoor();
    int hour = input.Byte() % 24, minute = input.Byte() % 60, second = input.Byte() % 60;
    DoorState().LastEvent.Time = input.Take(input.Byte() % 6);
    DoorInfo.Node = 1;
    std::string file = input.Rest();

    EventEntry next = NextFrom(file, hour, minute, second);
    FUZZ_CHECK(next.Time.size() <= 5);
    FUZZ_CHECK(Same(next, NextFrom(WithOtherLineEnds(file, true), hour, minute, second)));
    FUZZ_CHECK(Same(next, NextFrom(WithOtherLineEnds(file, false), hour, minute, second)));

    crt::PushKeys(std::string(64, '\r'));
    ScriptedFossil::CallerTypes(std::string(64, '\r'));
    std::optional<int> ended = EndCode([] {
        RunEvent();
        FUZZ_CHECK(Same(DoorState().LastEvent, DoorState().NextEvent));
    });
    if (!ended) FUZZ_CHECK(CursorInsideWindow());
    return 0;
}
