// The BBS's records and the door's start-up on files of any content and
// length: the door starts or ends with one of its own codes, never reads
// past a record, keeps the local cursor in its window, and after a text
// and CloseDoor has given everything back. The directories of the records
// are kept on the test's tree, so that no input makes the door write
// elsewhere.
#include <algorithm>
#include <cstring>
#include <string>

#include "kit/lifecycle/shutdown.h"
#include "kit/lifecycle/startup.h"
#include "kit/output/output.h"
#include "kit/records/records.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string ConfigBytes(FuzzInput& input) {
    uint8_t form = input.Byte();
    size_t size = sizeof(BbsConfigRecord);
    if (form % 16 == 0) size = input.Byte() * 39;  // short: the run ends with 100
    BbsConfigRecord config{};
    std::string given = input.Take(std::min<size_t>(input.Byte() * 64, size));
    std::memcpy(&config, given.data(), given.size());
    // Mostly a local node; a FOSSIL or UART line sometimes, whose port has no
    // host end.
    if (form & 0x10) config.ComSpeed = 0;
    config.SystemDir = fixture::BbsTree::SystemDirPath;
    config.NodeFileDir = fixture::BbsTree::NodeDir;
    config.ConfInfoDir = fixture::BbsTree::ConfDir;
    config.DataDir = fixture::BbsTree::DataDirPath;
    for (auto& dir : config.LanguageTextDirs)
        dir = fixture::BbsTree::TextDir;
    return std::string(reinterpret_cast<const char*>(&config), size);
}

std::string DoorInfoBytes(FuzzInput& input) {
    uint8_t form = input.Byte();
    size_t size = form % 16 == 0 ? input.Byte() * 6 : sizeof(DoorInfoRecord);
    std::string bytes = input.Take(std::min<size_t>(input.Byte() * 8, size));
    bytes.resize(size, '\0');
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzInput input(bytes, size);
    FuzzReset();
    fixture::BbsTree& tree = FuzzTree();
    std::string node = "\\NODE\\";
    fixture::WriteHostFile(tree.HostPath("C:\\VELDAN\\CONFIG.1"), ConfigBytes(input));
    fixture::WriteHostFile(tree.HostPath("C:\\VELDAN\\NODE\\VELDOOR.1"), DoorInfoBytes(input));
    uint8_t choice = input.Byte();
    if (choice & 1)
        fixture::WriteHostFile(tree.HostPath("C:\\VELDAN\\NODE\\SXDOOR.1"), DoorInfoBytes(input));
    else
        tree.Remove("C:\\VELDAN\\NODE\\SXDOOR.1");
    // A few texts of the string table, whole records or not.
    std::string strings = input.Take(input.Byte() * 16);
    for (int lang = 0; lang <= 5; ++lang)
        fixture::WriteHostFile(
            tree.HostPath("C:\\VELDAN\\SYSTEM\\STRS" + std::to_string(lang) + ".1"), strings);
    static char program[] = "FILTRACE.EXE", one[] = "1", quick[] = "QUICK", other[] = "226";
    char* argv[] = {program, (choice & 2) ? other : one, quick};
    dos::SetCommandLine((choice & 4) ? 3 : 2, argv);
    Str255 text = input.Take(255);

    std::optional<int> started = EndCode(StartDoor);
    if (started) {
        FUZZ_CHECK(*started == 1 || *started == 100 || *started == 2 || *started == 5);
        return 0;
    }
    FUZZ_CHECK(CursorInsideWindow());
    crt::PushKeys(std::string(64, '\r'));
    std::optional<int> ended = EndCode([&] {
        PrintLine(text);
        FUZZ_CHECK(CursorInsideWindow());
        CloseDoor();
    });
    if (!ended) FUZZ_CHECK(KitRoot == nullptr);
    return 0;
}
