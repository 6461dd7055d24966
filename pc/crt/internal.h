// State shared by the files of the console, not offered to the kit.
#pragma once

#include <cstdint>

#include "pc/host/console/console.h"

namespace crt::internal {

// The console's own state; the memory, rows and cursor are the adapter's.
struct Screen {
    // Window in screen cells from 0, its edges inclusive.
    int left = 0, top = 0, right = 79, bottom = 24;
    uint8_t attr = 0x07;
    unsigned sound = 0;
    unsigned bells = 0;
};
extern Screen screen;

// Set by every write to the screen; a key poll that follows output offers
// the terminal the new picture (when the last one is old enough).
extern bool outputSincePoll;
extern bool terminalShown;
// The screen changed since the terminal's last picture (show.cpp).
extern bool due;
extern unsigned writesUnoffered;

// Offers the screen to the terminal: at once when now is set, else only when
// the last picture is a frame old (else it stays due).
void Offer(bool now);
// Output marks the screen due; after this many writes without a key poll or
// loop turn it is offered, for a program that draws for long without either.
constexpr unsigned WritesAnOffer = 32;
void OfferAfterWrites();
inline void Wrote() {
    due = true;
    if (++writesUnoffered >= WritesAnOffer) OfferAfterWrites();
}
// The event loop's turns show a due screen, while a terminal shows it.
void WatchTurns(bool on);

void ResetScreen();
void ResetKeyboard();

}  // namespace crt::internal
