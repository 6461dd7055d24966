// The kit's line editor. Editing happens only at the end of the line; the
// echo goes unexpanded to both screens and the capture file.
#include "kit/dialogue/line_input.h"

#include <algorithm>
#include <string_view>

#include "kit/output/output.h"
#include "kit/records/control_codes.h"
#include "kit/wait/key_wait.h"

namespace {

bool endedByChat = false;

Str255 EditLine(int16_t maxLength, const Str255& typed) {
    // A text holds 255 characters, so a longer limit would echo what it
    // cannot keep.
    size_t limit = static_cast<size_t>(std::clamp<int>(maxLength, 0, 255));
    Str255 line = typed.view().substr(0, limit);
    if (!line.empty()) RawText(line.view());
    for (;;) {
        uint8_t key = WaitKey();
        if (key == Enter) {
            endedByChat = WaitEndedByChat();
            return line;
        }
        if (key == 0) continue;
        if (key == Backspace) {
            if (line.empty()) continue;
            line.pop_back();
            RawText("\b");
            RawText(" ");
            RawText("\b");
            continue;
        }
        if (line.size() >= limit) continue;
        char c = static_cast<char>(key);
        line.push_back(c);
        RawText(std::string_view(&c, 1));
    }
}

}  // namespace

Str255 ReadLine(int16_t maxLength, const Str255& typed) {
    Str255 line = EditLine(maxLength, typed);
    RawLine({});
    return line;
}

Str255 ReadLineBare(int16_t maxLength) {
    return EditLine(maxLength, {});
}

bool LineEndedByChat() {
    return endedByChat;
}
