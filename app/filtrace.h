// The door program: the transfer-log viewer's main line.
#pragma once

int FiltraceMain(int argc, char** argv);
