// The scan of one transfer log: every record whose file name is the caller's
// search name becomes one report line. The log is read in large blocks into
// one fixed buffer, so a log of any size costs the same memory.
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
TransferRecord Block[BlockRecords];

std::string operator+(std::string text, const ShortString<4>& colour) {
    return text.append(colour.view());
}

// The record's texts are the callers' own (names, locations, file names), so
// an MCI code in them is shown, never run.
void ReportTransfer(const TransferRecord& record, const Str255& direction) {
    if (LineCount >= DoorInfo.UserLines - 1) {
        MorePrompt();
        LineCount = 0;
    }
    PrintText(TextColour.view());
    PrintCallerText(PadRight(record.UserName, 20).str() + " " +
                    PadRight(record.Location, 26).str() + " ");
    PrintText(ValueColour.view());
    PrintCallerText(PadLeft(record.Date, 8).str() + " " + PadRight(record.Time, 5).str() + " ");
    PrintText(PadLeft(LongText(record.Conference, 0), 3).str() + " ");
    int16_t cps = record.Cps;
    if (cps == 0) {
        PrintLine(std::string("Local ") + TextColour + direction.str());
    } else {
        PrintLine(PadLeft(LongText(cps, 0), 5).str() + " " + TextColour + direction.str());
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
    for (;;) {
        size_t got = 0;
        int err = dos::ReadRecords(file, Block, BlockRecords, got);
        for (size_t i = 0; i < got; ++i) {
            if (TransferFileName(Block[i]) == wanted) ReportTransfer(Block[i], direction);
        }
        dos::CheckIo(err);
        if (got == 0) break;
    }
    dos::CheckIo(dos::Close(file));
}
