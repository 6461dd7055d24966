// The scan of one transfer log: every record whose file name is the caller's
// search name becomes one report line. The log is read in large blocks into
// one fixed buffer, so a log of any size costs the same memory.
#include <charconv>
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

void AppendNumber(Str255& line, int32_t n, size_t width) {
    char digits[12];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    AppendLeft(line, std::string_view(digits, size_t(end - digits)), width);
}

bool HasCodeStart(std::string_view text) {
    return text.find('@') != std::string_view::npos || text.find('\x01') != std::string_view::npos;
}

// A colour that is one whole "@X" code: it expands the same whatever follows.
bool WholeColourCode(const ShortString<4>& colour) {
    return colour.size() == 4 && colour.chars[0] == '@' &&
           (colour.chars[1] == 'X' || colour.chars[1] == 'x');
}

// The record's texts are the callers' own (names, locations, file names), so
// an MCI code in them is shown, never run.
void ReportTransfer(const TransferRecord& record, const Str255& direction) {
    if (LineCount >= DoorInfo.UserLines - 1) {
        MorePrompt();
        LineCount = 0;
    }
    Str255 names;
    AppendRight(names, record.UserName.view(), 20);
    names.push_back(' ');
    AppendRight(names, record.Location.view(), 26);
    names.push_back(' ');
    Str255 when;
    AppendLeft(when, record.Date.view(), 8);
    when.push_back(' ');
    AppendRight(when, record.Time.view(), 5);
    when.push_back(' ');
    Str255 conference;
    AppendNumber(conference, record.Conference, 3);
    conference.push_back(' ');
    Str255 tail;
    int16_t cps = record.Cps;
    if (cps == 0) {
        tail.append("Local ");
    } else {
        AppendNumber(tail, cps, 5);
        tail.push_back(' ');
    }
    size_t plainLength =
        names.size() + when.size() + conference.size() + tail.size() + direction.size();
    tail.append(TextColour.view());
    tail.append(direction.view());

    // One print gives every sink the same bytes as the pieces one by one when
    // no code can reach across a piece's end and the capture's cut of the
    // plain text to 79 characters cannot fall inside the line.
    if (WholeColourCode(TextColour) && WholeColourCode(ValueColour) && !HasCodeStart(names) &&
        !HasCodeStart(when) && !HasCodeStart(direction) && plainLength <= PlainTextMax) {
        Str255 line = TextColour;
        line.append(names.view());
        line.append(ValueColour.view());
        line.append(when.view());
        line.append(conference.view());
        line.append(tail.view());
        PrintLine(line);
    } else {
        PrintText(TextColour);
        PrintCallerText(names);
        PrintText(ValueColour);
        PrintCallerText(when);
        PrintText(conference);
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
    for (;;) {
        size_t got = 0;
        int err = dos::ReadRecords(file, block, BlockRecords, got);
        for (size_t i = 0; i < got; ++i) {
            if (TransferFileName(block[i]) == wanted) ReportTransfer(block[i], direction);
        }
        dos::CheckIo(err);
        if (got == 0) break;
    }
    dos::CheckIo(dos::Close(file));
}
