// Minimal definitions of functions whose own area has not landed yet.
#include <cstdio>

#include "pc/crt/crt.h"

namespace crt {

// stand-in until the real one lands
void WriteLn(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

// stand-in until the real one lands
int WhereX() {
    return 1;
}

}  // namespace crt
