// The machine's side of the call record: power-off ends it.
#pragma once

#include <string>

namespace machine {

// Power-off, after the host lines have closed: the log line (and the same
// line to the journal under systemd), the state file removed. reason is
// used where the door noted none.
void EndCallRecord(int exitCode, const std::string& shownReason);
// Nothing recorded (tests).
void ResetCallRecord();

}  // namespace machine
