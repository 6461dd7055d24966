// The pieces both chats are built from.
#include "kit/sysop/chat.h"

#include <algorithm>
#include <cstdint>

#include "kit/drivers/com_port.h"
#include "kit/output/capture.h"
#include "kit/output/output.h"
#include "kit/records/activity_log.h"
#include "kit/records/control_codes.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/records/string_table.h"
#include "kit/wait/key_wait.h"

namespace {

constexpr int16_t SysopColourText = 10;
constexpr int16_t CallerColourText = 11;
constexpr uint8_t ChatStatus = 17;

}  // namespace

Str255 ChatColour(Speaker speaker) {
    return NthWord(GetString(speaker == Speaker::Sysop ? SysopColourText : CallerColourText), 1);
}

bool ChatTextKey(uint8_t key) {
    return key >= ' ' || key == Enter || key == Backspace;
}

// The output pipeline's three sinks in their order, without the MCI pass; the
// local screen still takes it through its ANSI interpreter, so it shows in
// the colour that the speaker's code before it set.
void ChatTypedText(const Str255& text) {
    if (text.empty()) return;
    LocalText(text);
    if (DoorInfo.CaptureOn) CaptureText(text);
    if (!DoorInfo.LocalMode) ComSendText(text);
}

void ChatSpeakerText(Speaker speaker, const Str255& text) {
    PrintText(ChatColour(speaker));
    ChatTypedText(text);
}

void ChatLanguage() {
    if (DoorInfo.Language < 1 || DoorInfo.Language > LanguageCount) DoorInfo.Language = 1;
}

ShortString<8> ChatStarts(const Str255& logText) {
    LogLine(logText);
    ShortString<8> start = ClockText();
    WriteNodeStatus(ChatStatus, "");
    return start;
}

void ChatEnds(const ShortString<8>& startTime, const Str255& logText) {
    int32_t seconds = SecondsUntil(startTime, ClockText());
    // A total at its limit stays there instead of wrapping negative.
    int64_t total = int64_t(DoorInfo.ChatSeconds) + seconds;
    DoorInfo.ChatSeconds = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    if (seconds > DoorInfo.LongestChat) DoorInfo.LongestChat = seconds;
    LogLine(logText);
}

bool CallerChatKey(uint8_t& key) {
    if (DoorInfo.LocalMode || !ComCharReady() || !ComCarrier()) return false;
    key = NextKey();
    return true;
}
