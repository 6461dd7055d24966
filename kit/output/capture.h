// The capture file VELCAP.<node> in the data directory: the call as the caller
// saw it, without colours. Open exactly while DoorInfo.CaptureOn is set; this
// file alone opens, writes and closes it (start-up, Alt-Q, the two ends).
#pragma once

#include <string_view>

#include "pc/dos/dos.h"

extern dos::TextFile CaptureFile;

// Appends to VELCAP.<node>, or creates it; from now on record files are
// opened shared (open mode 66) so that other nodes may keep them open.
void OpenCapture();
// Everything captured reaches the file; a failure ends the program.
void CloseCapture();
// The forced end: the call is over either way, so a failure is ignored.
void CloseCaptureQuietly();

// Through the pipeline's capture sink; CaptureLine adds CR LF.
void CaptureText(std::string_view text);
void CaptureLine(std::string_view text);

// Forgets the file (tests).
void ResetCapture();
