// Every module of the machine and the kit back at its start state.
#include "tests/support/reset_kit.h"

#include "kit/comm/console_helpers.h"
#include "kit/comm/local_ansi.h"
#include "kit/comm/uart_driver.h"
#include "kit/core/records.h"
#include "kit/core/startup.h"
#include "kit/display/capture.h"
#include "pc/machine/machine.h"

void ResetKit() {
    // The kit first: it gives its blocks back to the DOS heap before that is
    // wiped.
    ResetStartup();
    ResetCapture();
    ResetRecords();
    ResetLocalAnsi();
    UartReset();
    ResetConsoleHelpers();
    // The machine under the kit: serial chips, vectors, the 8259, memory,
    // the video adapter and console, BIOS, DOS.
    machine::Reset();
}
