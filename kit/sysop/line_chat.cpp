// Line chat. The line buffer holds the screen line as it stands, both
// speakers mixed, so a word that crosses the right edge can move whole.
#include "kit/sysop/line_chat.h"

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
#include "pc/dos/dos.h"

namespace {

constexpr size_t WordTableSize = 25;
constexpr int EntryWidth = 45;
constexpr size_t LongestCfgLine = 255;
constexpr size_t WrapColumn = 78;

struct Abbreviation {
    Str255 pattern;  // in capitals
    Str255 replacement;
};

// WORDWRAP.CFG: up to 25 lines, each a pattern and its replacement with "_"
// for a blank.
struct WordTable {
    Abbreviation entries[WordTableSize];
    size_t count = 0;
};

Str255 Blanks(const Str255& word) {
    Str255 text = word;
    for (size_t i = 0; i < text.size(); ++i)
        if (text.chars[i] == '_') text.chars[i] = ' ';
    return text;
}

void LoadWordTable(WordTable& table) {
    dos::TextFile file;
    if (dos::OpenText(file, BbsConfig.SystemDir.str() + "\\WORDWRAP.CFG") != dos::ErrNone) return;
    size_t lines = 0;
    std::string line;
    while (lines < WordTableSize && !dos::TextEof(file)) {
        if (dos::ReadLine(file, line) != dos::ErrNone) break;
        ++lines;
        Str255 entry = FitText(line.substr(0, LongestCfgLine), EntryWidth, true);
        Abbreviation& a = table.entries[table.count];
        a.pattern = UpperText(Blanks(NthWord(entry, 1)));
        a.replacement = Blanks(NthWord(entry, 2));
        // A blank line would match after every key and erase nothing, which
        // terminals take as a move of one column.
        if (!a.pattern.empty()) ++table.count;
    }
    dos::CloseText(file);
}

// The running line. Each character remembers whether the board wrote it
// (a replacement), so a moved word shows typed text as typed and the board's
// codes still act.
struct ChatLine {
    Str255 text;
    Str255 fromBoard;  // 'b' where the board wrote the character
    size_t column = 1;

    void Clear() {
        text.clear();
        fromBoard.clear();
        column = 1;
    }
    // A line full at 255 characters keeps its column, so the two stay in step.
    void Append(std::string_view part, bool board) {
        size_t before = text.size();
        text += part;
        size_t added = text.size() - before;
        fromBoard += std::string(added, board ? 'b' : 't');
        column += added;
    }
    void Drop(size_t n) {
        text.assign(text.view().substr(0, text.size() - n));
        fromBoard.assign(fromBoard.view().substr(0, fromBoard.size() - n));
        column -= n;
    }
};

struct LineChatState {
    WordTable words;
    ChatLine line;
};

// Calls f(run, fromBoard) for each run of typed or board-written characters.
template <typename F>
void ForEachRun(const ChatLine& part, F&& f) {
    size_t i = 0;
    while (i < part.text.size()) {
        char kind = part.fromBoard[i];
        size_t end = i;
        while (end < part.text.size() && part.fromBoard[end] == kind)
            ++end;
        f(Str255(part.text.view().substr(i, end - i)), kind == 'b');
        i = end;
    }
}

// The columns a part takes on the screen: a board run's colour codes take none.
size_t ShownWidth(const ChatLine& part) {
    size_t width = 0;
    ForEachRun(part, [&](const Str255& run, bool board) {
        width += board ? PlainText(run).size() : run.size();
    });
    return width;
}

// Typed runs unexpanded, the board's runs through the output pipeline.
void PrintMoved(const ChatLine& moved) {
    ForEachRun(moved, [](const Str255& run, bool board) {
        if (board) {
            PrintText(run);
        } else {
            ChatTypedText(run);
        }
    });
}

void NewLine(ChatLine& line) {
    PrintLine("");
    line.Clear();
}

// The key would go past column 78: the last word moves down with it, unless
// the line is one long word or ends in a blank.
void Wrap(ChatLine& line) {
    std::string_view text = line.text.view();
    size_t words = 0;
    for (size_t n = 1; !NthWord(line.text, int(n)).empty(); ++n)
        words = n;
    bool leadingBlank = !text.empty() && text.front() == ' ';
    if ((words > 1 || leadingBlank) && !text.empty() && text.back() != ' ') {
        size_t start = text.find_last_of(' ') + 1;
        ChatLine moved;
        moved.Append(text.substr(start), false);
        moved.fromBoard = line.fromBoard.view().substr(start);
        // A word of colour codes alone takes no column: a move left by 0
        // would move the caller's cursor by one.
        size_t width = ShownWidth(moved);
        if (width > 0) EraseBack(static_cast<uint8_t>(width));
        PrintLine("");
        line = moved;
        PrintMoved(line);
        return;
    }
    NewLine(line);
}

void Expand(const WordTable& table, ChatLine& line, Speaker speaker) {
    for (size_t e = 0; e < table.count; ++e) {
        const Abbreviation& a = table.entries[e];
        std::string_view text = line.text.view();
        if (a.pattern.size() > text.size()) continue;
        if (!(UpperText(text.substr(text.size() - a.pattern.size())) == a.pattern)) continue;
        EraseBack(static_cast<uint8_t>(a.pattern.size()));
        line.Drop(a.pattern.size());
        if (a.replacement.size() + line.column <= WrapColumn) {
            PrintText(ChatColour(speaker).str() + a.replacement);
            line.Append(a.replacement, true);
        } else {
            PrintLine("");
            PrintText(ChatColour(speaker).str() + a.replacement);
            line.Clear();
            line.Append(a.replacement, true);
        }
    }
}

void ProcessKey(LineChatState& chat, Speaker speaker, uint8_t key) {
    ChatLine& line = chat.line;
    if (line.column > WrapColumn && key != Enter && key != Backspace && key != ' ') Wrap(line);
    if (key == Backspace) {
        if (line.column > 1) {
            EraseBack(1);
            line.Drop(1);
        }
        return;
    }
    if (key == Enter) {
        NewLine(line);
        return;
    }
    char c = static_cast<char>(key);
    ChatSpeakerText(speaker, std::string_view(&c, 1));
    line.Append(std::string_view(&c, 1), false);
    Expand(chat.words, line, speaker);
}

}  // namespace

void LineChat(uint8_t startKind) {
    ShortString<8> start = ChatStarts("Sysop started linechat.");
    LineChatState chat;
    LoadWordTable(chat.words);
    DoorInfo.HasChatted = 1;
    DoorInfo.ChatRequest = 0;
    DrawStatusLine();
    ChatLanguage();
    ShowTextFile(LanguageTextFile(startKind == 2 ? "CHATSTA1" : "CHATSTAR"));
    DoorState().PagingOn = 0;

    bool ending = false;
    while (!ending) {
        bool sysopKey = CheckSession();
        if (sysopKey) {
            uint8_t key = ChatKey();
            // A file shown by Alt-V turns paging back on.
            DoorState().PagingOn = 0;
            if (key == Esc) {
                ending = true;
            } else if (ChatTextKey(key)) {
                ProcessKey(chat, Speaker::Sysop, key);
            }
        }
        // Both sides' keys of one turn are taken, so nobody's key is lost.
        uint8_t key;
        bool callerKey = CallerChatKey(key);
        if (callerKey && ChatTextKey(key)) ProcessKey(chat, Speaker::Caller, key);
        // The time goes back only after a turn in which both sides had nothing:
        // more of the caller's keys may wait behind the one just taken.
        if (!sysopKey && !callerKey) crt::ReleaseTimeSlice();
    }

    ShowTextFile(LanguageTextFile("CHATEND"));
    DoorState().PagingOn = 1;
    ChatEnds(start, "Sysop ended linechat.");
}
