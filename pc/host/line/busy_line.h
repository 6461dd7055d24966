// A caller whom no node can take: a short text on their line, then the
// close, instead of a connection that ends without a word.
#pragma once

#include <string>

namespace host {

// The text a caller hears when every line is busy: the file FILTRACE_BUSY_TEXT
// names (at most 4 KB, its lone line feeds sent as CR LF), else the built-in
// line. problem says why the file was passed over.
std::string BusyText(std::string& problem);
// Sends text to the caller on the descriptor, then lets the connection end
// in order: a socket is shut for sending and what the caller sent meanwhile
// is read and dropped (at most a second), so that the close does not reset
// the connection before the text is read. Never waits more than a second
// for room.
void TellBusy(int fd, const std::string& text);
// The descriptor of the caller's line among DOS_COM1..8 when one is the
// door's standard I/O or an inherited descriptor; -1 otherwise (a device or
// a tcp: or ws: line belongs to the running door).
int InheritedCallerLine();

}  // namespace host
