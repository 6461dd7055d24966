// The attachable sysop console (DOS_CONSOLE=unix:PATH): the screen stays in
// memory, and a sysop who runs `filtrace attach PATH` sees it on their own
// terminal, drawn by the same renderer as a local one, with every key.
#pragma once

#include <string>

namespace host {

// Listens at path, a Unix socket that only this user may open (mode 0600,
// and each peer's uid is checked). A socket file left by a door that was
// killed is replaced; anything else at path is left alone and refused.
bool OpenAttachConsole(const std::string& path, std::string& error);
bool AttachConsoleOpen();
// Gives an attached sysop's terminal back, ends the connection and removes
// the socket file.
void CloseAttachConsole();
// Takes new connections, their greetings and an attached sysop's keys and
// news; run at every key poll.
void PollAttachConsole();
// What the renderer has just drawn goes on to the attached sysop.
void SendAttachedScreen();

// The client side, in the sysop's own process: this terminal shows the
// console at path until the sysop presses Ctrl-] or the door ends. Gives
// the exit code (0, or 1 when it could not attach).
int RunAttachClient(const std::string& path);

}  // namespace host
