// The door program: the transfer-log viewer's main line, its colours, its
// query state and the scan of one transfer log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/records/short_string.h"

// Colour codes from QMX-TRAN.INI, in the file's line order.
extern ShortString<4> FrameColour;  // rule lines and square brackets
extern ShortString<4> HeadColour;   // column header, ENTER of the prompt
extern ShortString<4> TextColour;   // plain words, the report lines' names
extern ShortString<4> ValueColour;  // file name, date, counts

// One query's state. The counters are wider than the door's first 16- and
// 32-bit ones so that a busy board's logs cannot wrap them.
extern ShortString<12> SearchName;
extern uint8_t LineCount;      // report lines since the viewer's last more prompt
extern uint32_t MatchCount;    // matches of this query in both logs
extern int32_t DownloadCount;  // matches in DOWNLOAD.DAT of this query
extern int64_t CpsTotal;       // sum of Cps over the matches of the log scanned last

// The program's own forms (help, version, attach), the node's lock, the
// machine's start, then RunFiltrace.
int FiltraceMain(int argc, char** argv);
// The door on a started machine: start-up, the query loop, the closing
// banner, CloseDoor; ends the program with exit code 0.
[[noreturn]] void RunFiltrace();

// False when the file is missing; true when it opens as a text file for
// reading (it is closed again) or is there but refuses to open.
bool FileCanOpen(const Str255& name);
// Cut to width, or blanks added on the right up to width.
Str255 PadRight(const Str255& text, int width);
// Blanks added on the left up to width, or, when longer, the last width characters.
Str255 PadLeft(const Str255& text, int width);
// PadRight and PadLeft of text appended to line (as far as it has room).
void AppendRight(Str255& line, std::string_view text, size_t width);
void AppendLeft(Str255& line, std::string_view text, size_t width);
// PrintText for a text that comes from a caller (a name, a location, a typed
// answer): each "@" ends a piece, where nothing follows it that could make it
// a code, and a Ctrl-A goes out raw, so no MCI code in the text acts.
void PrintCallerText(const Str255& text);
// Sets the four colours: the defaults, then the first four characters of each
// of QMX-TRAN.INI's first four lines when that file opens.
void LoadColours();
// Writes one report line for every record of DataDir + log whose file name is
// SearchName in upper case; log has its leading backslash.
void ScanLogFile(const Str255& log, const Str255& direction);

// The viewer's state back as at program start (tests).
void ResetFiltrace();
