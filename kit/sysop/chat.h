// What the two chats share: who typed a key, each speaker's colour, the text
// they type on its way to both screens, and the chat's start and end.
#pragma once

#include <cstdint>

#include "kit/records/short_string.h"

enum class Speaker : uint8_t { Sysop, Caller };

// The first word of string 10 (sysop) or 11 (caller).
Str255 ChatColour(Speaker speaker);
// Keys a chat takes as text: blanks and above, Enter and backspace.
bool ChatTextKey(uint8_t key);
// What a speaker typed: to the local screen, the capture file and the caller
// as it stands, so that nobody can make a code act by typing it.
void ChatTypedText(const Str255& text);
// The speaker's colour, then what that speaker typed.
void ChatSpeakerText(Speaker speaker, const Str255& text);

// A language outside 1 to 5 becomes 1.
void ChatLanguage();

// The log line, node status 17; gives the start time.
ShortString<8> ChatStarts(const Str255& logText);
// The chat's time added to ChatSeconds and LongestChat, then the log line.
void ChatEnds(const ShortString<8>& startTime, const Str255& logText);

// The caller's key when one has come on a call that is not local; false
// otherwise. Bytes without carrier are no keys, as in NextKey.
bool CallerChatKey(uint8_t& key);
