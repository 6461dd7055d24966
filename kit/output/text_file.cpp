// Text files of the BBS: choosing the file by extension, emulation and
// conference group, and showing it through the pipeline or raw.
#include "kit/output/text_file.h"

#include <string>

#include "kit/output/output.h"
#include "kit/records/control_codes.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "pc/dos/dos.h"

namespace {

// A chunk is printed as soon as it reaches this length, so the next push_back finds room in the
// Str255.
constexpr size_t ChunkSize = 255;

bool Exists(const std::string& path) {
    return dos::FindFile(path);
}

bool EndsInAll(const std::string& path) {
    return path.size() >= 3 && UpperText(path.substr(path.size() - 3)) == "ALL";
}

bool AnyForm(const std::string& base) {
    return Exists(base + ".PCB") || Exists(base + ".ANS") || Exists(base + ".ASC");
}

// Needs at least three characters, which callers ensure through EndsInAll; with ConfAccess "110",
// "NEWSALL" becomes "NEWS110".
std::string GroupFile(const std::string& path) {
    return path.substr(0, path.size() - 3) + DoorInfo.ConfAccess.str();
}

// The extension is the last path element's part from its last dot on.
bool HasExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    // A dot inside a directory name does not count: in "C:\BBS.1\NEWS" the last separator follows
    // the dot.
    size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos || dot > sep;
}

Str255 AddExtension(const std::string& path) {
    if (HasExtension(path)) return path;
    if (Exists(path + ".PCB")) return path + ".PCB";
    // The emulation's file is not looked for here; a missing one shows up only when the caller
    // opens it.
    return path + "." + DoorInfo.Emulation.str();
}

bool ShowStopped() {
    return DoorState().FileShowOff != 0;
}

// A stop answered at the page prompt ends the display after this line.
bool TakeStopRequest() {
    if (!DoorState().StopRequest) return false;
    DoorState().StopRequest = 0;
    return true;
}

void ReadCharOrFail(dos::TextFile& file, char& c) {
    dos::CheckIo(dos::ReadChar(file, c));
}

// Stops at the CR and leaves the LF, which the next call reads first and skips. For "A", CR, LF
// the first call prints "A", the caller ends the line, and the second call prints an empty chunk.
void ShowTextLine(dos::TextFile& file) {
    Str255 chunk;
    char c = 0;
    ReadCharOrFail(file, c);
    while (c != Cr && !dos::TextEof(file)) {
        if (c != Lf) chunk.push_back(c);
        if (chunk.size() == ChunkSize) {
            PrintText(chunk);
            chunk.clear();
        }
        ReadCharOrFail(file, c);
        // Every escape sequence starts a chunk of its own.
        if (c == Esc && !chunk.empty()) {
            PrintText(chunk);
            chunk.clear();
        }
    }
    // The loop also ends when c is the file's last character, not yet stored; without this it
    // would be lost.
    if (c != Cr && c != Lf) chunk.push_back(c);
    PrintText(chunk);
}

}  // namespace

// The group's file wins if it exists in some form, otherwise the ALL file stays.
Str255 ChooseTextFile(const Str255& path) {
    std::string chosen = path.str();
    if (EndsInAll(chosen)) {
        std::string group = GroupFile(chosen);
        if (AnyForm(group)) chosen = group;
    }
    return AddExtension(chosen);
}

// The reverse preference of ChooseTextFile: the group's file is taken only when the ALL file has
// no form.
Str255 ChooseRawFile(const Str255& path) {
    std::string chosen = path.str();
    if (EndsInAll(chosen) && !AnyForm(chosen)) chosen = GroupFile(chosen);
    return AddExtension(chosen);
}

bool ShowTextFile(const Str255& path) {
    Str255 chosen = ChooseTextFile(path);
    dos::TextFile file;
    bool opened = dos::OpenText(file, chosen.view()) == dos::ErrNone;
    if (opened) {
        while (!dos::TextEof(file) && !ShowStopped()) {
            ShowTextLine(file);
            if (!dos::TextEof(file)) PrintLine("");
            if (TakeStopRequest()) break;
        }
        dos::CheckIo(dos::CloseText(file));
    }
    // A text may switch paging off with "@PAUSEOFF@"; that must not outlast the display, so a
    // fresh page count starts and paging returns, even when the open failed.
    if (!DoorState().PagingOn) DoorState().PageLines = 1;
    DoorState().PagingOn = 1;
    return opened;
}

bool ShowRawFile(const Str255& path) {
    Str255 chosen = ChooseRawFile(path);
    dos::TextFile file;
    bool opened = dos::OpenText(file, chosen.view()) == dos::ErrNone;
    if (opened) {
        std::string line;
        while (!dos::TextEof(file) && !ShowStopped()) {
            dos::CheckIo(dos::ReadLine(file, line));
            RawLine(Str255(line));
            if (TakeStopRequest()) break;
        }
        dos::CheckIo(dos::CloseText(file));
    }
    // PageLines keeps the raw lines' count, so the next PrintLine may prompt at once.
    DoorState().PagingOn = 1;
    return opened;
}

Str255 LanguageTextFile(const Str255& name) {
    return Str255(LanguageTextDir()).str() + "\\" + name.str();
}
