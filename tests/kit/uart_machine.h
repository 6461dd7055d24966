// The machine as the UART driver's tests start it: driver, bus, DOS and the
// console back at power-on, the program's end an exception, and a fake clock
// that moves a millisecond at every read (so that the send's waits end).
#pragma once

#include "kit/drivers/uart_driver.h"
#include "pc/bus/devices.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"
#include "tests/support/test_support.h"

inline void ResetUartMachine() {
    UartReset();
    bus::Reset();
    dos::Reset();
    crt::Reset();
    dos::SetHaltHook(ThrowProgramEnded);
    timer::UseFakeClock(2026, 3, 7, 12, 0, 0);
    timer::SetFakeClockStep(1);
}
