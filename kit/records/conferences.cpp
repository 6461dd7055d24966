// The conference lookups. CONFCFG lines have fixed columns (number in 14 to
// 16, name from 20) and are blank-separated words at the same time; the name
// reader goes by the columns, the directory reader by the words.
#include "kit/records/conferences.h"

#include <set>
#include <string>

#include "kit/records/activity_log.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "pc/dos/dos.h"

namespace {

constexpr size_t NumberColumn = 13;  // columns 14 to 16, from 0
constexpr size_t NumberWidth = 3;
constexpr size_t NameColumn = 19;  // column 20, from 0
constexpr size_t NameWidth = 20;

bool IsComment(const Str255& line) {
    return line.at(0) == ';';
}

// The next line, cut as the BBS's readers cut it; false at the end of the file.
bool NextLine(dos::TextFile& file, Str255& line) {
    if (dos::TextEof(file)) return false;
    std::string text;
    dos::CheckIo(dos::ReadLine(file, text));
    line = text;
    return true;
}

// Leading blanks, then digits to the end of the field; anything after the
// digits, a blank included, gives 0.
int ColumnNumber(std::string_view field) {
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    int value = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') return 0;
        value = value * 10 + (field[i] - '0');
    }
    return value;
}

Str255 ColumnName(std::string_view line) {
    Str255 name;
    if (line.size() <= NameColumn) return name;
    std::string_view field = line.substr(NameColumn, NameWidth);
    for (char c : field) {
        if (c == ' ') break;
        name.push_back(c == '_' ? ' ' : c);
    }
    return name;
}

std::string Digits(unsigned n) {
    return std::to_string(n);
}

// The files found missing in this call, each logged once; and whether the
// last lookup's file was missing.
std::set<std::string> missingLogged;
bool lastMissing = false;

// Opens a lookup's file. A missing one is no end of the call: the lookup
// gives an empty value and the activity log names the file, once a call.
// Any other failure ends the program with its DOS error, as every file does.
bool OpenLookup(dos::TextFile& file, const std::string& name, std::string shown = {}) {
    int err = dos::OpenText(file, name);
    lastMissing = err == dos::ErrFileNotFound || err == dos::ErrPathNotFound;
    if (lastMissing) {
        if (shown.empty()) shown = name;
        if (missingLogged.insert(shown).second)
            LogLine("Conference file " + shown + " is missing: its codes show nothing.");
        return false;
    }
    dos::CheckIo(err);
    return true;
}

}  // namespace

bool ConfFileMissing() {
    return lastMissing;
}

void ResetConferences() {
    missingLogged.clear();
    lastMissing = false;
}

Str255 ConfCfgFileName(const Str255& suffix) {
    std::string joined = BbsConfig.SystemDir.str() + "\\CONFCFG." + suffix.str();
    if (dos::FindFile(joined)) return joined;
    return BbsConfig.SystemDir.str() + "CONFCFG." + suffix.str();
}

Str255 ConfName(uint8_t conference) {
    dos::TextFile file;
    // Named with its backslash when missing: the form a sysop looks for.
    std::string suffix = Digits(DoorInfo.Node);
    if (!OpenLookup(file, ConfCfgFileName(suffix).str(),
                    BbsConfig.SystemDir.str() + "\\CONFCFG." + suffix))
        return {};
    Str255 result;
    Str255 line;
    while (NextLine(file, line)) {
        if (IsComment(line)) continue;
        if (line.empty()) {
            result.clear();
            break;
        }
        std::string_view text = line.view();
        if (text.substr(0, 10) != "CONFERENCE") continue;
        std::string_view number = text.size() > NumberColumn
                                      ? text.substr(NumberColumn, NumberWidth)
                                      : std::string_view();
        if (ColumnNumber(number) == conference) {
            result = ColumnName(text);
            break;
        }
    }
    dos::CheckIo(dos::CloseText(file));
    return result;
}

int16_t ConfIndex(uint8_t conference) {
    std::string name = BbsConfig.ConfInfoDir.str() + "\\" + DoorInfo.ConfAccess.str() + ".NFO";
    dos::TextFile file;
    if (!OpenLookup(file, name)) return -1;
    int16_t result = 0;
    if (conference != 0) {
        result = -1;
        int16_t position = 1;
        Str255 line;
        while (NextLine(file, line) && !line.empty()) {
            if (UpperText(NthWord(line, 1)) != "CONFERENCE") continue;
            int16_t listed = TextToNum(NthWord(line, 2));
            if (listed == conference) result = position;
            // Conference 0 takes no place in the list.
            if (listed != 0) ++position;
        }
    }
    dos::CheckIo(dos::CloseText(file));
    return result;
}

Str255 ConfDir(uint8_t conference) {
    dos::TextFile file;
    if (dos::OpenText(file, ConfCfgFileName(Digits(NodeNumber)).view()) != 0) return {};
    Str255 wanted = NumText(conference, 0);
    Str255 result;
    Str255 line;
    while (NextLine(file, line) && !line.empty()) {
        if (IsComment(line)) continue;
        if (NthWord(line, 2) == wanted) {
            result = NthWord(line, 4);
            break;
        }
    }
    dos::CheckIo(dos::CloseText(file));
    return result;
}

uint8_t MaxFileDir(uint8_t conference) {
    std::string name = ConfDir(conference).str() + "\\CONFDATA." + Digits(NodeNumber);
    dos::TextFile file;
    if (!OpenLookup(file, name)) return 0;
    uint8_t result = 0;
    Str255 line;
    while (NextLine(file, line)) {
        if (IsComment(line)) continue;
        if (UpperText(NthWord(line, 1)) != "CONF_FILEPATH") continue;
        int16_t number = TextToNum(NthWord(line, 2));
        if (result < number) result = static_cast<uint8_t>(number);
    }
    dos::CheckIo(dos::CloseText(file));
    return result;
}
