// Every module of the machine and the kit back at its start state.
#include "tests/support/reset_kit.h"

#include "kit/drivers/uart_driver.h"
#include "kit/lifecycle/startup.h"
#include "kit/output/capture.h"
#include "kit/records/records.h"
#include "kit/screen/console_helpers.h"
#include "kit/screen/local_ansi.h"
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
