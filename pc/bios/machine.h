// The machine's start: command line, console, keyboard, screen dump, signals.
#pragma once

namespace bios {

void PowerOn(int argc, char** argv);

}  // namespace bios
