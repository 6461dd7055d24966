// MCI expansion over records of any content: no part over its size, the
// same text expands the same way twice, and a text without a code character
// comes through as it is. (LEFT, RIGHT, UP and DOWN send their escapes to
// every caller, ANSI or not, so escapes tell nothing of the emulation.)
#include <algorithm>
#include <cstring>
#include <string>

#include "kit/output/mci.h"
#include "kit/records/records.h"
#include "pc/crt/crt.h"
#include "pc/timer/timer.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzInput input(bytes, size);
    FuzzReset();
    FuzzRemoteDoor();
    uint8_t flags = input.Byte();
    // The records as the BBS may have left them, but a local call, so that a
    // code that acts in the live pass cannot wait on the line.
    std::string config = input.Take(input.Byte() * 8);
    std::string door = input.Take(input.Byte() * 4);
    std::memcpy(reinterpret_cast<char*>(&BbsConfig) + (flags & 0x70) * 8, config.data(),
                std::min(config.size(), sizeof BbsConfig - (flags & 0x70) * 8));
    std::memcpy(reinterpret_cast<char*>(&DoorInfo), door.data(),
                std::min(door.size(), sizeof DoorInfo));
    BbsConfig.ComSpeed = 0;
    DoorInfo.LocalMode = 1;
    // The directories stay on the tree: a code's action (a hang-up) writes
    // NODE.<node>, and no input may make it write elsewhere.
    BbsConfig.SystemDir = fixture::BbsTree::SystemDirPath;
    BbsConfig.NodeFileDir = fixture::BbsTree::NodeDir;
    BbsConfig.ConfInfoDir = fixture::BbsTree::ConfDir;
    BbsConfig.DataDir = fixture::BbsTree::DataDirPath;
    for (auto& dir : BbsConfig.LanguageTextDirs)
        dir = fixture::BbsTree::TextDir;
    DoorInfo.Emulation = (flags & 1) ? "ANS" : "ASC";
    MciPass pass = (flags & 2) ? LivePass : CapturePass;
    Str255 text = input.Take(255);
    crt::PushKeys(std::string(64, '\r'));  // for the more prompts of Ctrl-A

    Str255 a, b, c;
    std::optional<int> ended = EndCode([&] { ExpandMci(text, a, b, c, pass); });
    if (pass == CapturePass) FUZZ_CHECK(!ended);
    if (ended) return 0;
    FUZZ_CHECK(a.size() <= 254 && b.size() <= 254 && c.size() <= 255);
    std::string all = a.str() + b.str() + c.str();

    // The clock stands still, so that the names of the time expand the same.
    timer::SetFakeClockStep(0);
    Str255 a2, b2, c2;
    ExpandMci(text, a2, b2, c2, CapturePass);
    Str255 a3, b3, c3;
    ExpandMci(text, a3, b3, c3, CapturePass);
    FUZZ_CHECK(a2 == a3 && b2 == b3 && c2 == c3);

    std::string_view view = text.view();
    if (view.find_first_of(std::string_view("@:\x01", 3)) == std::string_view::npos)
        FUZZ_CHECK(all == view);
    return 0;
}
