// The BBS's text files shown to the caller: the .PCB form first, else the
// caller's emulation (.ANS or .ASC); a name ending in ALL may be exchanged for
// the file of the caller's conference-access group.
#pragma once

#include "kit/records/short_string.h"

// Through the output pipeline: MCI codes expanded, lines counted, the page
// prompt may stop it. False when the file could not be opened.
bool ShowTextFile(const Str255& path);
// Each line unchanged with RawLine; never prompts.
bool ShowRawFile(const Str255& path);

// The file that each display picks for a path given without extension.
Str255 ChooseTextFile(const Str255& path);
Str255 ChooseRawFile(const Str255& path);

// A text file in the caller's language's text directory: the directory, a
// backslash and the name.
Str255 LanguageTextFile(const Str255& name);
