// Split-screen chat. Each window keeps its last two lines, so that a scroll
// can blank it and show them again at its top.
#include "kit/sysop/split_chat.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/dialogue/paging.h"
#include "kit/output/output.h"
#include "kit/output/text_file.h"
#include "kit/records/control_codes.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/sysop/chat.h"
#include "kit/sysop/sysop_keys.h"
#include "kit/wait/key_wait.h"
#include "kit/wait/status_line.h"
#include "pc/crt/crt.h"

namespace {

constexpr uint16_t FirstColumn = 2;
constexpr uint16_t LastColumn = 78;
constexpr uint16_t WindowWidth = LastColumn - FirstColumn + 1;
constexpr uint16_t NameColumn = 60;
constexpr int NameWidth = 13;

struct ChatWindow {
    uint16_t firstRow, lastRow, nameRow;
    ShortString<80> previous, current;
    uint16_t column = FirstColumn;
    uint16_t row;
};

struct SplitState {
    ChatWindow sysop{2, 10, 11, {}, {}, FirstColumn, 2};
    ChatWindow caller{12, 21, 22, {}, {}, FirstColumn, 12};
};

void ShowFrame() {
    // Paging stays off in the chat: a frame as long as the caller's screen
    // must not stop for the page prompt.
    DoorState().PagingOn = 0;
    ShowTextFile(LanguageTextFile("SPLIT"));
}

// The sysop's name is the board's text; the caller's comes from the caller's
// record and is shown as it stands.
void ShowNames(const SplitState& chat) {
    CursorTo(NameColumn, chat.sysop.nameRow);
    PrintText(FitText(BbsConfig.SysopName, NameWidth, true));
    CursorTo(NameColumn, chat.caller.nameRow);
    ChatTypedText(FitText(DoorInfo.UserName, NameWidth, true));
}

void Scroll(ChatWindow& w, Speaker speaker) {
    const std::string blanks(WindowWidth, ' ');
    for (uint16_t row = w.firstRow; row <= w.lastRow; ++row) {
        CursorTo(FirstColumn, row);
        PrintText(blanks);
    }
    CursorTo(FirstColumn, w.firstRow);
    ChatSpeakerText(speaker, w.previous);
    CursorTo(FirstColumn, w.firstRow + 1);
    ChatSpeakerText(speaker, w.current);
    w.column = FirstColumn;
    w.row = w.firstRow + 2;
}

size_t WordCount(const ShortString<80>& line) {
    size_t words = 0;
    while (!NthWord(line, int(words + 1)).empty())
        ++words;
    return words;
}

// Past column 78 the current line's last word moves down to the next row,
// unless the key is a blank, the line ends in one, or it is a single word.
void Wrap(ChatWindow& w, Speaker speaker, uint8_t key) {
    Str255 moved;
    std::string_view line = w.current.view();
    if (WordCount(w.current) > 1 && key != ' ' && !line.empty() && line.back() != ' ') {
        moved = line.substr(line.find_last_of(' ') + 1);
        CursorTo(w.column, w.row);
        EraseBack(static_cast<uint8_t>(moved.size()));
        w.current = line.substr(0, line.size() - moved.size());
    }
    w.column = FirstColumn;
    ++w.row;
    if (w.row > w.lastRow) Scroll(w, speaker);
    w.previous = w.current;
    w.current = moved;
    CursorTo(w.column, w.row);
    ChatSpeakerText(speaker, w.current);
    w.column = static_cast<uint16_t>(w.current.size() + FirstColumn);
}

void ProcessKey(SplitState& chat, Speaker speaker, uint8_t key) {
    ChatWindow& w = speaker == Speaker::Sysop ? chat.sysop : chat.caller;
    ChatWindow& other = speaker == Speaker::Sysop ? chat.caller : chat.sysop;
    if (key == Backspace) {
        if (w.column > FirstColumn) {
            CursorTo(w.column, w.row);
            EraseBack(1);
            --w.column;
            w.current.pop_back();
        }
        return;
    }
    if (key == Enter) {
        w.column = FirstColumn;
        ++w.row;
        CursorTo(w.column, w.row);
        if (w.row > w.lastRow) Scroll(w, speaker);
        w.previous = w.current;
        w.current.clear();
        // The visible cursor waits where the other speaker types next.
        CursorTo(other.column, other.row);
        return;
    }
    if (w.column > LastColumn) Wrap(w, speaker, key);
    CursorTo(w.column, w.row);
    ++w.column;
    char c = static_cast<char>(key);
    w.current += c;
    ChatSpeakerText(speaker, std::string_view(&c, 1));
}

// An extended key at the local keyboard; true when it ends the chat.
bool SysopCommand(SplitState& chat, uint8_t scanCode) {
    switch (scanCode) {
        case KeyF1:
            return true;
        case KeyAltV:
            ViewLocalFile();
            [[fallthrough]];
        case KeyAltR:
            ShowFrame();
            ShowNames(chat);
            return false;
        case KeyAltQ:
            ToggleCapture();
            DrawStatusLine();
            return false;
        default:
            return false;
    }
}

}  // namespace

void SplitChat() {
    ShortString<8> start = ChatStarts("Sysop started splitchat.");
    DoorState().PagingOn = 0;
    DoorInfo.ChatRequest = 0;
    DrawStatusLine();
    SplitState chat;
    // The frame in the language as it stood, before the correction below.
    ShowFrame();
    ShowNames(chat);
    ChatLanguage();

    bool ending = false;
    while (!ending) {
        bool sysopKey = CheckSession();
        if (sysopKey) {
            uint8_t key = static_cast<uint8_t>(crt::ReadKey());
            if (key == Esc) {
                ending = true;
            } else if (key == 0) {
                ending = SysopCommand(chat, static_cast<uint8_t>(crt::ReadKey()));
            } else if (ChatTextKey(key)) {
                ProcessKey(chat, Speaker::Sysop, key);
            }
        }
        uint8_t key;
        bool callerKey = CallerChatKey(key);
        if (callerKey && ChatTextKey(key)) ProcessKey(chat, Speaker::Caller, key);
        // The time goes back only after a turn in which both sides had nothing:
        // more of the caller's keys may wait behind the one just taken.
        if (!sysopKey && !callerKey) crt::ReleaseTimeSlice();
    }

    PrintLine("@CLS@");
    DoorState().PagingOn = 1;
    ChatEnds(start, "Sysop ended splitchat.");
}
