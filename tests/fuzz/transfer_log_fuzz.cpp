// The door's query over a transfer log of any content: it ends normally when
// the log is whole records and with 100 when a partial record is last,
// counts exactly the records whose stored name is the answer in capitals,
// and keeps the local cursor in its window.
#include <string>

#include "app/filtrace.h"
#include "app/transfer_record.h"
#include "kit/lifecycle/startup.h"
#include "kit/output/capture.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The file name of a record by the rule of the report: the text after the
// last backslash that stands before the final character, at most twelve
// characters; the whole stored text when there is none.
std::string FileNameOf(const std::string& record) {
    size_t length = std::min<size_t>(uint8_t(record[0]), 60);
    std::string path = record.substr(1, length);
    size_t start = 0;
    for (size_t i = 0; i + 1 < path.size(); ++i)
        if (path[i] == '\\') start = i + 1;
    return path.substr(start, 12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzInput input(bytes, size);
    FuzzReset();
    ResetFiltrace();
    fixture::BbsTree& tree = FuzzTree();
    uint8_t lines = input.Byte();
    std::string answer = input.Take(input.Byte() % 13);
    std::string log = input.Rest();
    tree.config.SetLe32(fixture::config::ComSpeed, 0);
    tree.door.SetByte(fixture::door::UserLines, lines);
    tree.WriteConfig();
    tree.WriteDoorInfo();
    tree.WriteStrings(std::vector<std::string>(200, "@X07<more>"));
    tree.WriteFile("C:\\VELDAN\\DATA\\UPLOAD.DAT", log);
    tree.Remove("C:\\VELDAN\\DATA\\DOWNLOAD.DAT");
    static char program[] = "FILTRACE.EXE", one[] = "1";
    char* argv[] = {program, one};
    dos::SetCommandLine(2, argv);

    std::optional<int> ended = EndCode([] {
        StartDoor();
        LoadColours();
    });
    FUZZ_CHECK(!ended);
    crt::PushKeys(std::string(4096, '\r'));
    SearchName = answer;
    ended = EndCode([] { ScanLogFile("\\UPLOAD.DAT", "UpLoad"); });
    FUZZ_CHECK(CursorInsideWindow());
    size_t records = log.size() / sizeof(TransferRecord);
    bool partial = log.size() % sizeof(TransferRecord) != 0;
    if (partial) {
        FUZZ_CHECK(ended == 100);
    } else {
        FUZZ_CHECK(!ended);
    }
    std::string wanted = UpperText(Str255(answer)).str();
    size_t matches = 0;
    for (size_t i = 0; i < records; ++i)
        if (FileNameOf(log.substr(i * sizeof(TransferRecord), sizeof(TransferRecord))) == wanted)
            ++matches;
    FUZZ_CHECK(MatchCount == matches);
    if (!ended) EndCode([] { dos::CloseText(CaptureFile); });
    return 0;
}
