// The serial line through a resident FOSSIL driver on INT 14h. Ports are
// counted from 1 here and from 0 by the driver.
#pragma once

#include <cstdint>

#include "kit/records/short_string.h"
#include "pc/bus/bus.h"

// The one register block that every call fills and reads back.
extern bus::Registers FossilRegisters;

// Ends the program with the "Fossil driver is not loaded." screen when no
// driver answers.
void FossilActivate(uint8_t port);
void FossilSetLine(uint8_t port, int32_t rate, uint8_t dataBits, char parity, uint8_t stopBits);
void FossilSetDtr(uint8_t port, bool on);
bool FossilCarrier(uint8_t port);
void FossilFlushOutput(uint8_t port);
bool FossilCharReady(uint8_t port);
void FossilSendChar(uint8_t port, uint8_t c);
uint8_t FossilGetChar(uint8_t port);
bool FossilRing(uint8_t port);
void FossilSendText(uint8_t port, const Str255& text);
void FossilSendLine(uint8_t port, const Str255& text);
// True when the carrier is gone at the end.
bool FossilHangUp(uint8_t port);

// The line code of function 00h for these settings.
uint8_t FossilLineCode(int32_t rate, uint8_t dataBits, char parity, uint8_t stopBits);
