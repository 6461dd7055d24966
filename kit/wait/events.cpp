// Events inside the door: forced logoff, beeps, a text file, the modem off
// or on hook. Resets, doors and CD tracks belong to the BBS and only show.
#include "kit/wait/events.h"

#include <cstdint>
#include <string>

#include "kit/drivers/com_port.h"
#include "kit/output/text_file.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/screen/console_helpers.h"
#include "kit/wait/key_wait.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"

namespace {

// Start value for the nearest distance in ChooseEventLine: as the largest int32_t it gives way to
// the first line that qualifies.
constexpr int32_t Never = 2147483647;
constexpr uint8_t BorderRed = 4;

std::string EventsFileName() {
    return BbsConfig.NodeFileDir.str() + "\\EVENTS." + std::to_string(DoorInfo.Node);
}

// The semicolon counts in the first column alone; a line that begins with a blank is not taken as
// a comment.
bool IsComment(const std::string& line) {
    return !line.empty() && line[0] == ';';
}

// Lines are counted from 1, comments included; 0 when no line qualifies.
int ChooseEventLine(dos::TextFile& file) {
    Str255 now = ClockText();
    // Hours and minutes without seconds, to be compared with the first five characters of a line's
    // time.
    std::string thisMinute = ShortClockText().str();
    std::string last = DoorState().LastEvent.Time.str();
    int32_t best = Never;
    int bestLine = 0;
    int number = 0;
    std::string line;
    while (!dos::TextEof(file)) {
        dos::CheckIo(dos::ReadLine(file, line));
        // Counted before comments are skipped, because LoadNextEvent finds the line again by
        // counting the lines it reads.
        ++number;
        if (IsComment(line)) continue;
        std::string time = NthWord(line, 1).str();
        // Measured to the last second of the event's minute: at 12:00:30 a line for 12:05 is 329
        // seconds away.
        int32_t distance = SecondsUntil(now, time + ":59");
        std::string minute = time.substr(0, 5);
        // An equal distance replaces: the last of equally near lines wins.
        if (distance <= best && minute != last && minute != thisMinute) {
            best = distance;
            bestLine = number;
        }
    }
    return bestLine;
}

// The second word and those after it are tried as keywords; a word that is not in the list, such
// as a file name, changes nothing in Kind. The presence bits carry over in online from word to
// word, while Kind is written afresh by each keyword.
void TakeEventLine(const Str255& line) {
    EventEntry& next = DoorState().NextEvent;
    Str255 time = NthWord(line, 1).str().substr(0, 5);
    uint8_t online = 0;
    for (int n = 2;; ++n) {
        Str255 word = NthWord(line, n);
        if (word.empty()) break;
        // Stored inside the loop, so a line with a time and nothing after it leaves NextEvent as
        // it was.
        next.Time = time;
        std::string keyword = UpperText(word).str();
        Str255 param = NthWord(line, 3);
        if (keyword == "RESET") {
            online = EventWhenIdle;
            next.Kind = online | EventReset;
        } else if (keyword == "OFFHOOK") {
            next.Kind = online | EventOffHook;
        } else if (keyword == "LOGOFF") {
            // Sets one presence bit and clears the other, so the two exclude each other: LOGOFF
            // gives 0x20 + 9 = 0x29.
            online = (online | EventWhenOnline) & ~EventWhenIdle;
            next.Kind = online | EventLogoff;
        } else if (keyword == "ONHOOK") {
            next.Kind = online | EventOnHook;
        } else if (keyword == "RUNDOOR") {
            online = (online | EventWhenOnline) & ~EventWhenIdle;
            next.Kind = online | EventRunDoor;
            next.Param = param;
        } else if (keyword == "RUN") {
            online = (online | EventWhenIdle) & ~EventWhenOnline;
            next.Kind = online | EventRun;
            next.Param = param;
        } else if (keyword == "TYPE") {
            online = (online | EventWhenOnline) & ~EventWhenIdle;
            next.Kind = online | EventType;
            next.Param = param;
        } else if (keyword == "CDPLAY") {
            next.Kind = online | EventCdPlay;
            next.Param = param;
        } else if (keyword == "CDSTOP") {
            next.Kind = online | EventCdStop;
        } else if (keyword == "BEEP") {
            next.Kind = online | EventBeep;
            next.Param = param;
        }
    }
}

// However many beeps a sysop's file asks for, the call is watched between
// them, and a key of the sysop's stops them.
void Beep(int times) {
    // The call is watched before the first beep too; a count of zero or less sounds nothing.
    for (int i = 0; i < times && WatchBetweenBeeps(); ++i) {
        crt::Delay(50);
        crt::Sound(1000);
        crt::Delay(100);
        crt::NoSound();
    }
}

}  // namespace

// Works in two passes: the first picks a line number, the second opens the file again and reads up
// to that line.
void LoadNextEvent() {
    std::string name = EventsFileName();
    if (!dos::FindFile(name)) return;
    dos::TextFile file;
    dos::CheckIo(dos::OpenText(file, name));
    int chosen = ChooseEventLine(file);
    dos::CheckIo(dos::CloseText(file));
    if (chosen == 0) return;

    dos::CheckIo(dos::OpenText(file, name));
    std::string line;
    // Leaves the chosen line in line; the end-of-file test covers a file that got shorter between
    // the passes.
    for (int number = 1; number <= chosen && !dos::TextEof(file); ++number)
        dos::CheckIo(dos::ReadLine(file, line));
    dos::CheckIo(dos::CloseText(file));
    TakeEventLine(line);
}

void RunEvent() {
    SetBorderColour(254);
    SetBorderColour(BorderRed);
    // Copied before the event acts: WatchEvent and ChooseEventLine compare with LastEvent.Time, so
    // the same minute is not run or picked again.
    DoorState().LastEvent = DoorState().NextEvent;
    const EventEntry& event = DoorState().LastEvent;
    uint8_t kind = event.Kind;

    if (kind & EventOffHook) ComSendText(BbsConfig.OffHookCommand.str() + "\r");
    if (kind & EventOnHook) ComHangUp();

    // Kind 9 is 8 + 1, so both bits must be set, and the test must precede the one for 0x08, which
    // 9 would pass as well.
    if ((kind & EventLogoff) == EventLogoff) {
        // The flag alone is set here; WatchEvent shows LOGOFF and ends the call after RunEvent
        // returns.
        DoorState().ForcedLogoff = 1;
    } else if (kind & 0x08) {
        Beep(TextToNum(event.Param));
    } else if ((kind & 0x06) == 0x06 && (kind & EventWhenOnline) && !(kind & EventWhenIdle)) {
        // RUN (7) has both 0x06 bits too, and the presence bits tell them apart: TYPE is 0x26, RUN
        // is 0x17.
        ShowTextFile(LanguageTextFile(event.Param));
    } else if (kind & EventCdPlay) {
        // CDSTOP, RUN and CDPLAY are the BBS's business; the border stays red.
    } else {
        // Reached by kinds without the 4 bit, such as RESET (0x11) and RUNDOOR (0x23), and by an
        // event with a hook bit alone.
        SetBorderColour(0);
    }
}
