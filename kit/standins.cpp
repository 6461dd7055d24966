// Minimal definitions of functions whose own area has not landed yet.
#include "kit/sysop/status_line.h"

// stand-in until the real one lands
void DrawStatusLine() {}

// stand-in until the real one lands
void ClearStatusLine() {}
