// The scan of one transfer log: every record whose file name is the caller's
// search name becomes one report line. The log is read in large blocks into
// one fixed buffer, so a log of any size costs the same memory.
#include <cstring>
#include <string>

#include "app/filtrace.h"
#include "app/transfer_record.h"
#include "kit/core/helpers.h"
#include "kit/core/records.h"
#include "kit/display/output.h"
#include "kit/display/paging.h"
#include "pc/dos/dos.h"

namespace {

constexpr size_t BlockRecords = 1024;  // about 150 KB a read

// Made at the first scan: built at start-up, its pages were a good share of
// the door's time to its first prompt.
TransferRecord* Block() {
    static TransferRecord* block = new TransferRecord[BlockRecords];
    return block;
}

// The decimal digits of n, with its sign, padded or cut as AppendLeft does.
void AppendNumber(Str255& line, int32_t n, size_t width) {
    char digits[12];
    char* end = digits + sizeof digits;
    char* p = end;
    uint32_t v = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (n < 0) *--p = '-';
    AppendLeft(line, std::string_view(p, size_t(end - p)), width);
}

bool HasCodeStart(std::string_view text) {
    return std::memchr(text.data(), '@', text.size()) != nullptr ||
           std::memchr(text.data(), '\x01', text.size()) != nullptr;
}

// A colour that is one whole "@X" code: it expands the same whatever follows.
bool WholeColourCode(const ShortString<4>& colour) {
    return colour.size() == 4 && colour.chars[0] == '@' &&
           (colour.chars[1] == 'X' || colour.chars[1] == 'x');
}

// The record's texts are the callers' own (names, locations, file names), so
// an MCI code in them is shown, never run. The line is laid out in one text,
// TextColour, the callers' columns, ValueColour, their date and time, the
// numbers, then TextColour and the direction; up to the numbers it takes at
// most 81 characters, so nothing before them is cut.
void ReportTransfer(const TransferRecord& record, const Str255& direction, bool directionPlain) {
    if (LineCount >= DoorInfo.UserLines - 1) {
        MorePrompt();
        LineCount = 0;
    }
    Str255 line;
    line.append(TextColour.view());
    const size_t namesAt = line.size();
    AppendRight(line, record.UserName.view(), 20);
    line.push_back(' ');
    AppendRight(line, record.Location.view(), 26);
    line.push_back(' ');
    const size_t valueAt = line.size();
    line.append(ValueColour.view());
    const size_t whenAt = line.size();
    AppendLeft(line, record.Date.view(), 8);
    line.push_back(' ');
    AppendRight(line, record.Time.view(), 5);
    line.push_back(' ');
    const size_t conferenceAt = line.size();
    AppendNumber(line, record.Conference, 3);
    line.push_back(' ');
    const size_t cpsAt = line.size();
    int16_t cps = record.Cps;
    if (cps == 0) {
        line.append("Local ");
    } else {
        AppendNumber(line, cps, 5);
        line.push_back(' ');
    }
    const size_t colourAt = line.size();
    const std::string_view laid = line.view();
    const std::string_view names = laid.substr(namesAt, valueAt - namesAt);
    const std::string_view when = laid.substr(whenAt, conferenceAt - whenAt);
    const size_t plainLength = names.size() + (colourAt - whenAt) + direction.size();

    // One print gives every sink the same bytes as the pieces one by one when
    // no code can reach across a piece's end and the capture's cut of the
    // plain text to 79 characters cannot fall inside the line.
    if (WholeColourCode(TextColour) && WholeColourCode(ValueColour) && directionPlain &&
        plainLength <= PlainTextMax && !HasCodeStart(names) && !HasCodeStart(when)) {
        line.append(TextColour.view());
        line.append(direction.view());
        PrintLine(line);
    } else {
        Str255 tail = laid.substr(cpsAt, colourAt - cpsAt);
        tail.append(TextColour.view());
        tail.append(direction.view());
        PrintText(TextColour);
        PrintCallerText(names);
        PrintText(ValueColour);
        PrintCallerText(when);
        PrintText(laid.substr(conferenceAt, cpsAt - conferenceAt));
        PrintLine(tail);
    }
    CpsTotal += cps;
    ++DownloadCount;
    ++LineCount;
    ++MatchCount;
}

}  // namespace

std::string_view TransferFileName(const TransferRecord& record) {
    std::string_view path = record.StoredPath.view();
    size_t start = 0;
    if (path.size() >= 2) {
        size_t slash = path.rfind('\\', path.size() - 2);
        if (slash != std::string_view::npos) start = slash + 1;
    }
    return path.substr(start, FileNameLength);
}

void ScanLogFile(const Str255& log, const Str255& direction) {
    CpsTotal = 0;
    const std::string wanted = UpperText(SearchName).str();
    dos::File file;
    dos::CheckIo(
        dos::OpenRecord(file, BbsConfig.DataDir.str() + log.str(), sizeof(TransferRecord)));
    TransferRecord* block = Block();
    const bool directionPlain = !HasCodeStart(direction.view());
    for (;;) {
        size_t got = 0;
        int err = dos::ReadRecords(file, block, BlockRecords, got);
        for (size_t i = 0; i < got; ++i) {
            if (TransferFileName(block[i]) == wanted)
                ReportTransfer(block[i], direction, directionPlain);
        }
        dos::CheckIo(err);
        if (got == 0) break;
    }
    dos::CheckIo(dos::Close(file));
}
