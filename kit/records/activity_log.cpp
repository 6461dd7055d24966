// The activity log. The file is opened and closed for every line, so the
// BBS and other nodes may read it at any time.
#include "kit/records/activity_log.h"

#include <string>

#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "pc/dos/dos.h"

namespace {

constexpr const char* Rule = "-----------------------------";

}  // namespace

void LogLine(const Str255& text) {
    if (DoorInfo.LocalMode) return;
    std::string name = BbsConfig.DataDir.str() + "\\LOG" + std::to_string(DoorInfo.Node) + ".TXT";
    std::string line;
    if (text.empty())
        line = std::string(Rule) + DateText() + " " + ClockText() + Rule;
    else
        line = ClockText().str() + "  " + text.str();
    // The log is the BBS's, not the door's: a log that cannot be written
    // costs its line and nothing else.
    dos::TextFile file;
    int opened = dos::FindFile(name) ? dos::AppendText(file, name) : dos::CreateText(file, name);
    if (opened != 0) return;
    dos::WriteLine(file, line);
    dos::CloseText(file);
}
