// Facts about a conference from the BBS's own files, for the texts that show
// them: its name and directory (CONFCFG.<node>), its place in the caller's
// list (<ConfAccess>.NFO) and its last file directory (CONFDATA.<node>).
#pragma once

#include <cstdint>

#include "kit/records/short_string.h"

// The name with "_" shown as blanks; empty when the conference is not there.
Str255 ConfName(uint8_t conference);
// Position in the caller's list from 1, -1 when not listed, 0 for conference
// 0.
int16_t ConfIndex(uint8_t conference);
// The conference's directory; empty when it is not there or CONFCFG is missing.
Str255 ConfDir(uint8_t conference);
// The highest CONF_FILEPATH number of the conference's CONFDATA, 0 without
// one.
uint8_t MaxFileDir(uint8_t conference);
// True when the last of ConfName, ConfIndex and MaxFileDir found its file
// missing (its result is then empty, -1 or 0, and a code shows nothing).
// The activity log names each missing file once a call; a file that is
// there but cannot be opened or read ends the program with its DOS error.
bool ConfFileMissing();
void ResetConferences();

// The file CONFCFG.<suffix> of the system directory: with a backslash between
// directory and name when that file exists, otherwise the two joined as they
// stand (a directory written with its trailing backslash).
Str255 ConfCfgFileName(const Str255& suffix);
