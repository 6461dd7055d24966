// The kit's one way to the caller's line: every operation reads the node's
// line rate and driver kind from BbsConfig and goes to the FOSSIL driver, the
// UART driver, or nowhere during a local call.
#pragma once

#include <cstdint>

#include "kit/records/short_string.h"

void ComOpen();
void ComClose();
bool ComCharReady();
uint8_t ComGetChar();
void ComSendText(const Str255& text);
// The text and the line end: CR LF through the FOSSIL driver, LF CR through
// the UART driver.
void ComSendLine(const Str255& text);
bool ComCarrier();
bool ComRing();
// FOSSIL: waits until all output is sent; UART: drops what was received.
void ComFlush();
void ComHangUp();
