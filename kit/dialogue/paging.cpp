// Paging: the prompts that keep long output from scrolling past the caller.
#include "kit/dialogue/paging.h"

#include <string>

#include "kit/dialogue/line_input.h"
#include "kit/output/output.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/records/string_table.h"
#include "kit/wait/key_wait.h"

namespace {

constexpr int MoreText = 71;
constexpr int PageText = 72;
// Wide enough to wipe any prompt that began in column 1.
constexpr uint8_t PromptWidth = 78;

Str255 WithBlank(const Str255& text) {
    Str255 shown = text;
    shown += " ";
    return shown;
}

}  // namespace

void MorePrompt() {
    PrintText(WithBlank(GetString(MoreText)));
    WaitKey();
    EraseBack(PromptWidth);
}

void PagePrompt() {
    PrintText(WithBlank(GetString(PageText)));
    Str255 answer = UpperText(ReadLineBare(2));
    EraseBack(PromptWidth);
    if (answer == "NS") {
        DoorState().PagingOn = 0;
    } else if (answer == "N") {
        DoorState().StopRequest = 1;
    }
}

void EraseBack(uint8_t n) {
    CursorLeft(n);
    RawText(std::string(n, ' '));
    CursorLeft(n);
}
