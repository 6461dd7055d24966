// Where local keys come from: the sysop's terminal when it is open, else the
// headless keyboard file; and the host's notice for the sysop's screen.
#include "pc/host/console/console.h"

#include "pc/host/console/keyboard_file.h"
#include "pc/host/console/terminal.h"

namespace host {

int NextConsoleKey(char bytes[2]) {
    if (TerminalActive()) return TerminalNextKey(bytes);
    return KeyboardFileNextKey(bytes);
}

namespace {
std::string notice;
}  // namespace

void SetConsoleNotice(std::string text) {
    notice = std::move(text);
}

const std::string& ConsoleNotice() {
    return notice;
}

bool ConsoleKeysCanArrive() {
    return TerminalActive() || KeyboardFileLive();
}

}  // namespace host
