#include "app/filtrace.h"

int FiltraceMain(int, char**) { return 0; }
