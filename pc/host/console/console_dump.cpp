// The screen as text: the screen dump and the last message line.
#include "pc/host/console/console.h"

namespace host {

std::string ScreenRowUtf8(const ScreenView& view, int row) {
    if (view.cells == nullptr || row < 0 || row >= view.rows) return {};
    const uint8_t* cell = view.cells + row * 160;
    int end = 80;
    // 0 and 255 show as blanks on the PC's screen as well.
    while (end > 0 &&
           (cell[(end - 1) * 2] == ' ' || cell[(end - 1) * 2] == 0 || cell[(end - 1) * 2] == 0xFF))
        --end;
    std::string out;
    for (int x = 0; x < end; ++x)
        AppendUtf8(out, Cp437Glyph(cell[x * 2]));
    return out;
}

std::string ScreenDumpText(const ScreenView& view) {
    std::string out;
    for (int row = 0; row < view.rows; ++row) {
        out += ScreenRowUtf8(view, row);
        out += '\n';
    }
    return out;
}

}  // namespace host
