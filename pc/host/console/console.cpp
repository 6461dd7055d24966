// Where the sysop's screen goes and local keys come from: the sysop's
// terminal (local, or attached through the console socket), else the
// headless keyboard file; and the host's notice for the sysop's screen.
#include "pc/host/console/console.h"

#include "pc/host/console/attach.h"
#include "pc/host/console/keyboard_file.h"
#include "pc/host/console/terminal.h"

namespace host {

int NextConsoleKey(char bytes[2]) {
    PollAttachConsole();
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
    return TerminalActive() || KeyboardFileLive() || AttachConsoleOpen();
}

void ConsoleShow(const ScreenView& view, bool now) {
    TerminalShow(view, now);
    SendAttachedScreen();
}

}  // namespace host
