// Showing and changing the BBS's record files field by field. Every layout
// comes from the kit's field tables; nothing here knows an offset.
#include "app/records_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/transfer_record.h"
#include "pc/dos/dos.h"
#include "pc/machine/machine.h"

namespace {

// Shows and changes the fields of fixed-layout record files. RecordsCommand picks a layout by the
// file's name or by --as, reads the whole file into memory, and either prints records through
// FieldValue or changes that same buffer through SetField. A set is all or nothing: the buffer
// goes back to disk only after every assignment has been accepted. FindField and FieldOffset turn
// a field's name and index into a place in the record, while QuotedText and DosTextOf convert text
// in opposite directions between record and terminal.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::string_view BaseName(std::string_view path) {
    size_t cut = path.find_last_of("/\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Refuses an empty text, signs and blanks, but sets no limit on length; a caller that converts the
// digits must bound them itself.
bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A DOS path names a drive or uses backslashes; anything else is the host's.
bool IsDosPath(std::string_view path) {
    // "c:config.1" counts by its drive, "DATA\CONFIG.1" by its backslash. A host file with a
    // backslash in its name is therefore taken for a DOS path.
    bool drive = path.size() >= 2 && path[1] == ':' &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive || path.find('\\') != std::string_view::npos;
}

const char* KindName(const RecordField& field) {
    switch (field.kind) {
        case FieldKind::Text:
            return "text";
        case FieldKind::Byte:
            return "byte";
        case FieldKind::Flag:
            return "flag";
        case FieldKind::Char:
            return "char";
        case FieldKind::Int16:
            return "int16";
        case FieldKind::Int32:
            return "int32";
        case FieldKind::Float64:
            return "float64";
    }
    return "";
}

// The number is the capacity in characters, without the length byte that stands before them in the
// record.
std::string TypeText(const RecordField& field) {
    std::string type = KindName(field);
    // Appended piece by piece: GCC 12 at -O3 takes the copies of a "[" + ...
    // chain for overlapping ones (-Wrestrict).
    if (field.kind == FieldKind::Text)
        type.append("[").append(std::to_string(field.capacity)).append("]");
    return type;
}

// The index is written only for repeated fields and counts from 1, the same spelling that
// FindField reads.
std::string EntryName(const RecordField& field, int entry) {
    std::string name = field.name;
    if (field.count > 1) name.append("[").append(std::to_string(entry)).append("]");
    return name;
}

std::string Hex2(unsigned byte) {
    // Room for the backslash, the x, two digits and the ending zero; the mask keeps the number to
    // two digits.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte & 0xFF);
    return text;
}

// CP437 text for the sysop's terminal: control bytes and a backslash that
// would read as an escape are written \xNN, so that set takes back exactly
// what show gave.
std::string QuotedText(std::string_view text) {
    std::string out = "\"";
    // Plain bytes gather here so that HostText converts whole stretches. Each escape must flush
    // first, or it would come out ahead of the text before it.
    std::string run;
    auto flush = [&] {
        out += machine::HostText(run);
        run.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Only a backslash before an x needs care, so C:\DIR stays readable. A stored \x41 is
        // shown as \x5Cx41, which DosTextOf turns back into the backslash followed by plain x41.
        bool escapeLike = c == '\\' && i + 1 < text.size() && text[i + 1] == 'x';
        if (c < 0x20 || c == 0x7F || c == '"' || escapeLike) {
            flush();
            out += Hex2(c);
        } else {
            run += char(c);
        }
    }
    flush();
    return out + "\"";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The sysop's text as CP437: \xNN escapes as their byte, the rest from UTF-8.
std::string DosTextOf(std::string_view value) {
    std::string out, run;
    for (size_t i = 0; i < value.size(); ++i) {
        // The size test ensures that all four characters exist before the digits are looked at. An
        // unfinished escape such as \x4 stays as ordinary text.
        if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x' &&
            HexDigit(value[i + 2]) >= 0 && HexDigit(value[i + 3]) >= 0) {
            // The text before the escape is converted first to keep the order. The escape's own
            // byte bypasses DosText and is stored as given: \x41 is 4 * 16 + 1 = 65.
            out += machine::DosText(run);
            run.clear();
            out += char(HexDigit(value[i + 2]) * 16 + HexDigit(value[i + 3]));
            // With the loop's own step this passes the four characters of the escape.
            i += 3;
        } else {
            run += value[i];
        }
    }
    return out + machine::DosText(run);
}

// Reads decimal, 0x or $ hexadecimal, with an optional minus in front: "-0x10" is -16 and "$FF" is
// 255. The whole text must be used up, and value is left alone on failure.
bool ReadInteger(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    int base = 10;
    bool negative = text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    } else if (digits.size() > 1 && digits[0] == '$') {
        base = 16;
        digits.remove_prefix(1);
    }
    // A lone "-" ends here, as does a second sign such as "--5".
    if (digits.empty() || digits[0] == '-' || digits[0] == '+') return false;
    uint64_t magnitude = 0;
    auto [end, err] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (err != std::errc() || end != digits.data() + digits.size()) return false;
    // Keeps the cast and the negation within int64_t. The lowest int64_t is refused too, since its
    // magnitude is one above the limit.
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    return true;
}

std::string RangeText(const RecordField& field) {
    return std::to_string(field.low) + " to " + std::to_string(field.high);
}

// Without a precision, to_chars gives the shortest text that reads back as the same double, so a
// shown number can be given to set without loss: 6843000 stays 6843000.
std::string FloatText(double value) {
    char text[40];
    auto [end, err] = std::to_chars(text, text + sizeof text, value);
    if (err != std::errc()) return "?";
    return std::string(text, end);
}

}  // namespace

// Case does not matter, and an unknown word gives null, which the caller must test. LayoutOfFile
// sends its stems through here too, so both ways of naming a record agree.
const RecordLayout* LayoutOfKind(std::string_view kind) {
    std::string k = Upper(kind);
    if (k == "CONFIG") return &BbsConfigLayout;
    if (k == "DOOR" || k == "VELDOOR" || k == "SXDOOR") return &DoorInfoLayout;
    if (k == "NODE") return &NodeStatusLayout;
    if (k == "TRANSFER") return &TransferLayout;
    return nullptr;
}

const RecordLayout* LayoutOfFile(std::string_view path) {
    std::string name = Upper(BaseName(path));
    if (name == "UPLOAD.DAT" || name == "DOWNLOAD.DAT") return &TransferLayout;
    size_t dot = name.find('.');
    // The split is at the first dot, so CONFIG.1.BAK fails on "1.BAK". The digits are not held to
    // the node range: CONFIG.999 is still recognized by its name.
    if (dot == std::string::npos || !AllDigits(std::string_view(name).substr(dot + 1)))
        return nullptr;
    std::string stem = name.substr(0, dot);
    // The short words "door" and "transfer" are for --as only; a file named DOOR.1 is not
    // recognized by its name.
    if (stem == "CONFIG" || stem == "VELDOOR" || stem == "SXDOOR" || stem == "NODE")
        return LayoutOfKind(stem);
    return nullptr;
}

// Entry 0 stands for a field that is not repeated and shares its place with entry 1. With offset
// 10 and stride 4, entry 3 lies at 10 + 2 * 4 = 18. The entry is not checked here; FindField has
// to accept it first.
size_t FieldOffset(const RecordField& field, int entry) {
    return field.offset + (entry > 1 ? size_t(entry - 1) * field.stride : 0);
}

// On success entry is 0 for a single field and 1 to count for a repeated one. After null its value
// means nothing.
const RecordField* FindField(const RecordLayout& layout, std::string_view name, int& entry) {
    std::string_view base = name;
    entry = 0;
    size_t open = name.find('[');
    if (open != std::string_view::npos) {
        if (name.back() != ']') return nullptr;
        // The length leaves out both brackets: for "X[12]" the bracket is at 1 and the size is 5,
        // so 5 - 1 - 2 = 2 characters remain.
        std::string_view index = name.substr(open + 1, name.size() - open - 2);
        // stoi throws on text that is not a number or is too large; digits only, and three at
        // most, rule out both.
        if (!AllDigits(index) || index.size() > 3) return nullptr;
        entry = std::stoi(std::string(index));
        base = name.substr(0, open);
    }
    for (const RecordField& field : layout.fields) {
        if (Upper(field.name) != Upper(base)) continue;
        // A repeated field needs its index, since entry is still 0 without one, and a single field
        // must not have one. The first field with a matching name decides; the search does not go
        // on after a bad index.
        if (field.count > 1) {
            if (entry < 1 || entry > field.count) return nullptr;
        } else if (open != std::string_view::npos) {
            return nullptr;
        }
        return &field;
    }
    return nullptr;
}

std::string FieldNames(const RecordLayout& layout) {
    std::string names;
    for (const RecordField& field : layout.fields) {
        if (!names.empty()) names += ", ";
        names += field.name;
        if (field.count > 1) names += "[1-" + std::to_string(field.count) + "]";
    }
    return names;
}

// The record must be complete in memory, because no length is passed to test the offsets against.
std::string FieldValue(const RecordField& field, int entry, const uint8_t* record) {
    const uint8_t* at = record + FieldOffset(field, entry);
    switch (field.kind) {
        case FieldKind::Text: {
            size_t length = at[0];
            // The length byte comes from the file and may exceed the capacity. The smaller of the
            // two keeps the read inside the field, and the note shows both: a byte of 200 in a
            // field of 12 is read as 12.
            std::string text = QuotedText(std::string_view(
                reinterpret_cast<const char*>(at + 1), std::min<size_t>(length, field.capacity)));
            if (length > field.capacity)
                text += " (length byte " + std::to_string(length) + ", read as " +
                        std::to_string(field.capacity) + ")";
            return text;
        }
        case FieldKind::Byte:
        case FieldKind::Flag:
            // Flags are shown as their number, so a byte other than 0 or 1 stays visible.
            return std::to_string(at[0]);
        case FieldKind::Char:
            // The quotes tell the character '7' from the byte 7, which is printed as a bare
            // number.
            if (at[0] >= 0x20 && at[0] < 0x7F) return std::string("'") + char(at[0]) + "'";
            return std::to_string(at[0]);
        case FieldKind::Int16:
            // Low byte first, then through int16_t for the sign: FF FF is 65535 and becomes -1.
            return std::to_string(int16_t(uint16_t(at[0] | at[1] << 8)));
        case FieldKind::Int32: {
            // Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more
            // would be shifted into the sign bit.
            uint32_t v = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                         uint32_t(at[3]) << 24;
            return std::to_string(int32_t(v));
        }
        case FieldKind::Float64: {
            LeF64 v;
            // Copied by bytes, as the field need not be aligned for a double within the record.
            std::memcpy(v.bytes, at, 8);
            return FloatText(v.get());
        }
    }
    return {};
}

// Changes the field only once its value has been accepted, so false leaves it as it was. problem
// is set with false; note can be set with true, when text was cut. Only the buffer is touched:
// writing the file is left to the caller.
bool SetField(const RecordField& field, int entry, uint8_t* record, std::string_view value,
              std::string& problem, std::string& note) {
    uint8_t* at = record + FieldOffset(field, entry);
    std::string name = EntryName(field, entry);
    switch (field.kind) {
        case FieldKind::Text: {
            // Converted before it is measured, because the capacity counts CP437 bytes: an umlaut
            // is two bytes in UTF-8 but takes one place here.
            std::string text = DosTextOf(value);
            if (text.size() > field.capacity)
                note = name + ": cut to its " + std::to_string(field.capacity) + " characters";
            size_t n = std::min<size_t>(text.size(), field.capacity);
            at[0] = uint8_t(n);
            std::memcpy(at + 1, text.data(), n);
            // Clears what a longer old text would leave behind. "ANNA" in a field of 10 gives the
            // length byte 4, four characters and six zeros.
            std::memset(at + 1 + n, 0, field.capacity - n);
            return true;
        }
        case FieldKind::Float64: {
            double d = 0;
            std::string text(value);
            auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), d);
            // The number must take up the whole text, so "1.5e6x" is refused instead of being
            // stored as 1.5e6.
            if (text.empty() || err != std::errc() || end != text.data() + text.size()) {
                problem = name + "=" + text + ": expected a number (6843000 or 1.5e6)";
                return false;
            }
            LeF64 v;
            v.set(d);
            std::memcpy(at, v.bytes, 8);
            return true;
        }
        case FieldKind::Char:
            // One character is stored as itself, even a digit: 7 stores the character '7'. The
            // byte 7 has to be written longer, as 07 or 0x07, which takes the numeric way below.
            if (value.size() == 1) {
                at[0] = uint8_t(value[0]);
                return true;
            }
            [[fallthrough]];
        default: {
            int64_t n = 0;
            bool yes = Upper(value) == "YES" || Upper(value) == "ON";
            bool no = Upper(value) == "NO" || Upper(value) == "OFF";
            // The words count for flags only. In other fields YES reaches ReadInteger and is
            // refused as no number.
            if (field.kind == FieldKind::Flag && (yes || no)) {
                n = yes ? 1 : 0;
            } else if (!ReadInteger(value, n) || n < field.low || n > field.high) {
                problem = name + "=" + std::string(value) + ": expected " +
                          (field.kind == FieldKind::Flag   ? "0 or 1 (yes or no)"
                           : field.kind == FieldKind::Char ? "one character or " + RangeText(field)
                                                           : RangeText(field));
                if (*field.meaning) problem += std::string(" (") + field.meaning + ")";
                return false;
            }
            // The cast keeps the low 32 bits in two's complement and the loop writes as many bytes
            // as the field has, lowest first: -2 in two bytes becomes FE FF.
            uint32_t v = uint32_t(n);
            for (size_t i = 0; i < field.Size(); ++i)
                at[i] = uint8_t(v >> (8 * i));
            return true;
        }
    }
}

// hostPath receives the mapped path, which the caller needs again for writing and for its
// messages. The whole file is read, including other records and a short tail, since a later write
// replaces all of it.
bool ReadRecordFile(const std::string& path, std::string& hostPath, std::vector<uint8_t>& bytes,
                    std::string& problem) {
    hostPath = path;
    if (IsDosPath(path) && dos::MapPath(path, hostPath) != dos::ErrNone) {
        // For a path with a drive the message adds that drive's setting and its present value, as
        // a wrong DOS_DRIVE letter is a likely cause.
        problem = path + ": its folder is not there on the host" +
                  (path.size() >= 2 && path[1] == ':'
                       ? std::string(" (DOS_DRIVE_") + char(Upper(path.substr(0, 1))[0]) + "=" +
                             dos::GetEnv(std::string("DOS_DRIVE_") + Upper(path.substr(0, 1))) + ")"
                       : "");
        return false;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The type is then tested
    // on the open descriptor, so it is the type of the very file that gets read.
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = hostPath + ": " + (fd < 0 ? std::strerror(errno) : "not a plain file");
        if (fd >= 0) close(fd);
        return false;
    }
    bytes.assign(size_t(st.st_size), 0);
    size_t done = 0;
    // A read may return less than was asked for, so the loop goes on until the buffer is full. If
    // the file has shrunk since fstat, it stops at the new end and the resize below drops the
    // unfilled zeros.
    while (done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    bytes.resize(done);
    return true;
}

// Takes the complete contents, not one record: passing a single record of a log would replace the
// whole log with it.
bool WriteRecordFile(const std::string& hostPath, const std::vector<uint8_t>& bytes,
                     std::string& problem) {
    int err = dos::ReplaceHostFile(hostPath, bytes.data(), bytes.size());
    if (err == dos::ErrNone) return true;
    problem =
        hostPath + ": not written (DOS error " + std::to_string(err) + "); the file is as it was";
    return false;
}

namespace {

constexpr const char* Usage =
    "usage: filtrace records show FILE [--as KIND] [--record N]\n"
    "       filtrace records set FILE [--as KIND] [--record N] FIELD=VALUE...\n"
    "FILE is CONFIG.<node>, VELDOOR.<node>, SXDOOR.<node>, NODE.<node>, UPLOAD.DAT or\n"
    "DOWNLOAD.DAT, by host path or DOS path; KIND (config, door, node, transfer) names\n"
    "the record of a file named otherwise. N is a transfer log's record, from 1.\n";

// Gives back the exit code so that a caller can return it directly. It is 1, while the branches
// that print the usage to stderr return 2.
int Refuse(const std::string& problem) {
    std::fprintf(stderr, "filtrace records: %s\n", problem.c_str());
    return 1;
}

// base is the record's own place in the file, so the offsets printed count from the file's start:
// in the second record of a 60-byte layout they begin at 60.
void ShowRecord(const RecordLayout& layout, const uint8_t* record, size_t base) {
    std::printf("%7s  %-22s %-10s %s\n", "offset", "field", "type", "value");
    for (const RecordField& field : layout.fields) {
        // One loop serves both sorts of field: a single one runs once with entry 0, a repeated one
        // from 1 to its count.
        for (int entry = field.count > 1 ? 1 : 0; entry <= (field.count > 1 ? field.count : 0);
             ++entry) {
            std::string value = FieldValue(field, entry, record);
            // The meaning is printed once per field, beside its first entry.
            if (*field.meaning && entry <= 1) value += std::string("  (") + field.meaning + ")";
            std::printf("%7zu  %-22s %-10s %s\n", base + FieldOffset(field, entry),
                        EntryName(field, entry).c_str(), TypeText(field).c_str(), value.c_str());
        }
    }
}

}  // namespace

// Works in stages: the words, the layout, the file, then show or set. Each stage relies on the
// checks of the one before and returns at once on a problem, and the only write comes after all of
// them.
int RecordsCommand(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(Usage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::string& verb = args[0];
    if (verb != "show" && verb != "set") {
        std::fprintf(stderr, "filtrace records: %s: expected show or set\n%s", verb.c_str(), Usage);
        return 2;
    }
    std::string file, kind;
    // 0 means that no --record was given; an explicit 0 is refused below, so the two cannot be
    // confused.
    int64_t recordNumber = 0;
    std::vector<std::string> assignments;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option that is the last word has no value, fails this test and is reported as unknown
        // by the next branch.
        if ((arg == "--as" || arg == "--record") && i + 1 < args.size()) {
            if (arg == "--as") {
                kind = args[++i];
            } else if (!ReadInteger(args[++i], recordNumber) || recordNumber < 1) {
                // i has already moved on to the option's value, so this names the bad value.
                return Refuse("--record " + args[i] + ": expected a record number from 1");
            }
        } else if (arg.starts_with("--")) {
            std::fprintf(stderr, "filtrace records: %s: unknown option\n%s", arg.c_str(), Usage);
            return 2;
        } else if (file.empty()) {
            // The first plain word is the file and later ones are assignments; options may stand
            // anywhere among them.
            file = arg;
        } else {
            assignments.push_back(arg);
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "filtrace records %s: which file?\n%s", verb.c_str(), Usage);
        return 2;
    }
    if (verb == "show" && !assignments.empty())
        return Refuse("show takes one file; " + assignments[0] + " is one too many");
    if (verb == "set" && assignments.empty()) return Refuse("set takes FIELD=VALUE after the file");

    const RecordLayout* layout = kind.empty() ? LayoutOfFile(file) : LayoutOfKind(kind);
    if (layout == nullptr)
        return Refuse(kind.empty() ? file +
                                         ": its name does not tell its record; give --as "
                                         "config, door, node or transfer"
                                   : "--as " + kind + ": expected config, door, node or transfer");
    // Compared by address, which works because the layout lookups return pointers to the shared
    // tables, not copies.
    bool log = layout == &TransferLayout;
    if (recordNumber != 0 && !log)
        return Refuse("--record is for a transfer log; " + file + " holds one record");

    std::string hostPath, problem;
    std::vector<uint8_t> bytes;
    if (!ReadRecordFile(file, hostPath, bytes, problem)) return Refuse(problem);
    // 130 bytes with a layout of 60 make 2 records and a rest of 10.
    size_t records = bytes.size() / layout->size;
    size_t rest = bytes.size() % layout->size;
    // Past this point the first record is complete in the buffer, and the next test does the same
    // for a chosen one. The pointers and subtractions below depend on both.
    if (records == 0)
        return Refuse(hostPath + ": " + std::to_string(bytes.size()) + " bytes, less than one " +
                      layout->record + " record (" + std::to_string(layout->size) +
                      " bytes): the door ends reading it with error 100");
    if (recordNumber > int64_t(records))
        return Refuse("--record " + std::to_string(recordNumber) + ": " + hostPath + " holds " +
                      std::to_string(records) + " records");

    if (verb == "show") {
        std::printf("%s: %s (%s), %zu bytes\n", hostPath.c_str(), layout->record, layout->file,
                    layout->size);
        // Without a number a log is shown from 1 to its last whole record, any other file only by
        // its first record.
        size_t first = recordNumber ? size_t(recordNumber) : 1;
        size_t last = recordNumber ? size_t(recordNumber) : (log ? records : 1);
        for (size_t k = first; k <= last; ++k) {
            if (log) std::printf("\nrecord %zu of %zu\n", k, records);
            ShowRecord(*layout, bytes.data() + (k - 1) * layout->size, (k - 1) * layout->size);
        }
        if (!log && (records > 1 || rest != 0))
            std::printf("(%zu bytes after the record, not read by the door)\n",
                        bytes.size() - layout->size);
        if (log && rest != 0)
            std::printf(
                "(a last record cut short: %zu bytes; the door's scan ends on it with "
                "error 100)\n",
                rest);
        return 0;
    }

    // Asked for even when the log holds a single record, so that a change to a log names its
    // record every time.
    if (log && recordNumber == 0)
        return Refuse(hostPath + " holds " + std::to_string(records) +
                      " records: say which with --record N");
    // Points into bytes and is used until the end of the function, so bytes must not be resized or
    // reassigned from here on.
    uint8_t* record = bytes.data() + (recordNumber ? size_t(recordNumber) - 1 : 0) * layout->size;
    std::vector<std::string> notes;
    for (const std::string& assignment : assignments) {
        // Splits at the first "=", so the value may contain others: NAME=a=b sets NAME to "a=b".
        // An empty value is passed on, and SetField decides by the field's kind: text becomes
        // empty, a number is refused.
        size_t eq = assignment.find('=');
        if (eq == std::string::npos || eq == 0)
            return Refuse(assignment + ": expected FIELD=VALUE; the fields of " + layout->record +
                          " are " + FieldNames(*layout));
        int entry = 0;
        const RecordField* field = FindField(*layout, assignment.substr(0, eq), entry);
        if (field == nullptr)
            return Refuse(assignment.substr(0, eq) + ": no such field of " + layout->record +
                          "; the fields are " + FieldNames(*layout));
        std::string note;
        // Assignments take effect in order, so the last one wins if a field is named twice. A
        // refusal here leaves earlier changes in the buffer only, and the file keeps its old
        // contents.
        if (!SetField(*field, entry, record, std::string_view(assignment).substr(eq + 1), problem,
                      note))
            return Refuse(problem + "; nothing was written");
        if (!note.empty()) notes.push_back(note);
    }
    if (!WriteRecordFile(hostPath, bytes, problem)) return Refuse(problem);
    // The notes wait until the write has succeeded, as they speak of text that was cut in the
    // file.
    for (const std::string& note : notes)
        std::printf("%s\n", note.c_str());
    for (const std::string& assignment : assignments) {
        int entry = 0;
        // Cannot be null, since the loop above accepted each of these names. The values are read
        // back from the buffer, so the sysop sees what was stored, such as text after its cut, and
        // not what was typed.
        const RecordField* field =
            FindField(*layout, assignment.substr(0, assignment.find('=')), entry);
        std::printf("%s = %s\n", EntryName(*field, entry).c_str(),
                    FieldValue(*field, entry, record).c_str());
    }
    return 0;
}
