// Split-screen chat: the sysop types in rows 2 to 10, the caller in rows 12
// to 21, on the caller's terminal and the local screen alike.
#pragma once

// Ends with ESC or F1 at the local keyboard; Alt-V, Alt-R and Alt-Q work.
void SplitChat();
