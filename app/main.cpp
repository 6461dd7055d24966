// Filtrace: who uploaded and downloaded a file, for the Veldan BBS.
#include "app/filtrace.h"

int main(int argc, char** argv) {
    return FiltraceMain(argc, argv);
}
