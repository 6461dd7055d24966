// Minimal definitions of functions whose own area has not landed yet.
#include "kit/comm/local_ansi.h"
#include "kit/sysop/status_line.h"

// stand-in until the real one lands
void ResetLocalAnsi() {}

// stand-in until the real one lands
void DrawStatusLine() {}
