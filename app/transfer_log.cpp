// The scan of one transfer log: every record whose file name is the caller's
// search name becomes one report line. The log is read in large blocks into
// one fixed buffer, so a log of any size costs the same memory.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "app/filtrace.h"
#include "app/transfer_record.h"
#include "kit/dialogue/paging.h"
#include "kit/output/output.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "pc/dos/dos.h"

namespace {

#define TRANSFER_FIELD(Field) RECORD_FIELD(TransferRecord, Field)
constexpr RecordField TransferFields[] = {
    TRANSFER_FIELD(StoredPath).Means("the file with its folder"),
    TRANSFER_FIELD(Date).Means("mm-dd-yy"),
    TRANSFER_FIELD(Time).Means("hh:mm:ss"),
    TRANSFER_FIELD(UserName),
    TRANSFER_FIELD(Location),
    TRANSFER_FIELD(Conference),
    TRANSFER_FIELD(Cps).Means("0 a local transfer"),
};
#undef TRANSFER_FIELD

constexpr size_t BlockRecords = 1024;  // about 150 KB a read

// Made at the first scan: built at start-up, its pages were a good share of
// the door's time to its first prompt.
TransferRecord* Block() {
    static TransferRecord* block = new TransferRecord[BlockRecords];
    return block;
}

// A report line's plain text: the callers' columns, then the date, the time
// and the numbers, each column with the blank after it.
constexpr size_t WhenAt = 20 + 1 + 26 + 1;
constexpr size_t ConferenceAt = WhenAt + 8 + 1 + 5 + 1;
constexpr size_t CpsAt = ConferenceAt + 3 + 1;
constexpr size_t PlainEnd = CpsAt + 5 + 1;

// Columns go in from left to right with fixed-size copies. A column may write
// up to Slack characters past its end; the columns after it write over them.
constexpr size_t Slack = 32;
constexpr char Blanks[Slack + 1] = "                                ";

// The first W characters of text, blanks after them (PadRight).
template <size_t W, size_t N>
char* PutRight(char* at, const ShortString<N>& text) {
    static_assert(W <= N && W <= Slack);
    std::memcpy(at, text.chars, W);
    std::memcpy(at + std::min(text.size(), W), Blanks, Slack);
    return at + W;
}

// Blanks, then text at the right end of W characters (PadLeft of a text that fits).
template <size_t W>
char* PutLeft(char* at, const ShortString<W>& text) {
    std::memcpy(at, Blanks, W);
    std::memcpy(at + W - text.size(), text.chars, W);
    return at + W;
}

// The decimal digits of n, with its sign, padded or cut to its last W
// characters as PadLeft does.
template <size_t W>
char* PutNumber(char* at, int32_t n) {
    char digits[16];
    static_assert(W <= sizeof digits);
    std::memcpy(digits, Blanks, sizeof digits);
    static constexpr char Pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = digits + sizeof digits;
    uint32_t v = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    while (v >= 100) {
        p -= 2;
        std::memcpy(p, Pairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, Pairs + 2 * v, 2);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    if (n < 0) *--p = '-';
    std::memcpy(at, digits + sizeof digits - W, W);
    return at + W;
}

// The record's texts are the callers' own (names, locations, file names), so
// an MCI code in them is shown, never run. A line is TextColour and the
// callers' columns, ValueColour with the date, time and numbers, then
// TextColour and the direction; one print when the interpreter could only
// colour it, else piece by piece.
void ReportTransfer(const TransferRecord& record, const Str255& direction) {
    if (LineCount >= DoorInfo.UserLines - 1) {
        MorePrompt();
        LineCount = 0;
    }
    char plain[PlainEnd + Slack];
    char* at = PutRight<20>(plain, record.UserName);
    *at++ = ' ';
    at = PutRight<26>(at, record.Location);
    *at++ = ' ';
    at = PutLeft<8>(at, record.Date);
    *at++ = ' ';
    at = PutRight<5>(at, record.Time);
    *at++ = ' ';
    at = PutNumber<3>(at, record.Conference);
    *at++ = ' ';
    const int16_t cps = record.Cps;
    if (cps == 0) {
        std::memcpy(at, "Local ", 6);
    } else {
        at = PutNumber<5>(at, cps);
        *at = ' ';
    }
    const std::string_view laid(plain, PlainEnd);
    const std::string_view names = laid.substr(0, WhenAt);
    const std::string_view when = laid.substr(WhenAt, ConferenceAt - WhenAt);
    const ColourPiece pieces[] = {{TextColour.view(), names},
                                  {ValueColour.view(), laid.substr(WhenAt)},
                                  {TextColour.view(), direction.view()}};
    if (!PrintColourLine(pieces)) {
        Str255 tail = laid.substr(CpsAt);
        tail.append(TextColour.view());
        tail.append(direction.view());
        PrintText(TextColour);
        PrintCallerText(names);
        PrintText(ValueColour);
        PrintCallerText(when);
        PrintText(laid.substr(ConferenceAt, CpsAt - ConferenceAt));
        PrintLine(tail);
    }
    CpsTotal += cps;
    ++DownloadCount;
    ++LineCount;
    ++MatchCount;
}

}  // namespace

const RecordLayout TransferLayout{"TransferRecord", "UPLOAD.DAT or DOWNLOAD.DAT",
                                  sizeof(TransferRecord), TransferFields};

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
