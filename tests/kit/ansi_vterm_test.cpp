// The local ANSI screen against an independent terminal emulator: the bytes
// the caller received, fed into libvterm, must give the rows (characters and
// colours) that the sysop's screen shows.
#ifdef FILTRACE_HAVE_VTERM

#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <string>

#include "kit/dialogue/paging.h"
#include "kit/output/output.h"
#include "tests/kit/output_fixture.h"
#include "tests/support/vterm_screen.h"

namespace {

constexpr int Rows = 25;
constexpr uint32_t PrivateUse = 0xE000;

struct CellView {
    uint8_t glyph;
    uint8_t fore;  // PC colour 0 to 15
    uint8_t back;  // PC colour 0 to 7
    bool blink;
    bool operator==(const CellView&) const = default;
};

std::string Describe(const CellView& c) {
    return "'" + std::string(1, static_cast<char>(c.glyph)) + "' fore " + std::to_string(c.fore) +
           " back " + std::to_string(c.back) + (c.blink ? " blinking" : "");
}

struct Terminal {
    testvt::Screen screen{Rows, 80, true};

    // libvterm knows no CP437: a byte from 128 up goes in as a private-use
    // character and is read back as the same byte.
    // Nor does it save the cursor with CSI s and u as BBS screens do (its
    // CSI s sets margins): those go in as ESC 7 and ESC 8, which also save
    // and restore the colours, so the art below sets its colour after a
    // restore.
    void Feed(const std::string& bytes) {
        std::string utf8;
        for (size_t i = 0; i < bytes.size(); ++i) {
            char c = bytes[i];
            if (bytes.compare(i, 3, "\x1b[s") == 0 || bytes.compare(i, 3, "\x1b[u") == 0) {
                utf8 += '\x1b';
                utf8 += bytes[i + 2] == 's' ? '7' : '8';
                i += 2;
                continue;
            }
            unsigned b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                utf8 += c;
            } else {
                host::AppendUtf8(utf8, PrivateUse + b);
            }
        }
        screen.Feed(utf8);
    }

    CellView At(int x, int y) const {
        testvt::Cell cell = screen.At(y - 1, x - 1);
        CellView v{};
        char32_t ch = cell.chars.empty() ? 0 : cell.chars[0];
        v.glyph = ch == 0 ? ' ' : static_cast<uint8_t>(ch >= PrivateUse ? ch - PrivateUse : ch);
        v.fore = static_cast<uint8_t>(cell.fg < 0 ? 7 : testvt::PcColour(cell.fg));
        if (cell.bold) v.fore |= 8;
        v.back = static_cast<uint8_t>(cell.bg < 0 ? 0 : testvt::PcColour(cell.bg & 7));
        v.blink = cell.blink;
        return v;
    }

    VTermPos Cursor() const {
        auto [row, col] = screen.Cursor();
        return VTermPos{row, col};
    }
};

CellView LocalAt(int x, int y) {
    const uint8_t* cell = crt::VideoMemory() + ((y - 1) * 80 + (x - 1)) * 2;
    CellView v{};
    v.glyph = cell[0] == 0 ? ' ' : cell[0];
    v.fore = cell[1] & 0x0F;
    v.back = (cell[1] >> 4) & 0x07;
    v.blink = cell[1] & 0x80;
    return v;
}

class VtermCompare : public DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        DoorInfo.UserLines = Rows;
    }

    // Every cell of both screens, and the cursor.
    void ExpectSameScreens(Terminal& term) {
        int differences = 0;
        for (int y = 1; y <= Rows; ++y) {
            for (int x = 1; x <= 80; ++x) {
                CellView local = LocalAt(x, y);
                CellView caller = term.At(x, y);
                if (local == caller) continue;
                if (++differences <= 10)
                    ADD_FAILURE() << "at column " << x << ", row " << y << ": local "
                                  << Describe(local) << ", caller " << Describe(caller);
            }
        }
        EXPECT_EQ(differences, 0);
        EXPECT_EQ(term.Cursor().col + 1, crt::WhereX());
        EXPECT_EQ(term.Cursor().row + 1, crt::WhereY());
    }
};

}  // namespace

// A transfer report as the door prints it, a page prompt answered by the
// caller, ANSI art with saved positions and cursor moves, and an erase.
TEST_F(VtermCompare, ReportPromptAndEraseLookTheSame) {
    PrintText("@CLS@");  // at the home position, where both clear alike
    PrintLine("@X0B Filename      @X0ELocation  @X0ADate      @X0DSpeed @X0FDir");
    PrintLine("@X07" + std::string(70, '\xC4'));
    const char* names[] = {"FOO.ZIP", "BAR.ARJ", "DEMO.LZH", "TOOLS.ZIP", "GAME.EXE"};
    for (int i = 0; i < 10; ++i) {
        std::string name = names[i % 5];
        std::string line = "@X0F " + name + std::string(14 - name.size(), ' ') +
                           "@X07VELDAN   @X0A03-07-96  @X0D" + std::to_string(2400 * (i + 1)) +
                           (i % 2 ? "  @X1FDL" : "  @X8EUL") + "@X07 done";
        PrintLine(line);
    }
    // ANSI art: a saved position, a jump, moves in all four directions.
    PrintText(Ansi("[s") + Ansi("[3;60H") + "@X4F*ART*" + Ansi("[u") + "@X2E" + Ansi("[2C") + "x" +
              Ansi("[1A") + Ansi("[5D") + "^" + Ansi("[2B") + Ansi("[3D") + "v");
    PrintLine("");
    PrintLine("@X0CDownloads: @X0F10  @X0CAverage: @X0F1234 cps");
    // The page prompt: the caller answers, the prompt is wiped.
    CallerTypes("y\r");
    PagePrompt();
    PrintText("@X0Atyped");
    EraseBack(3);
    PrintText("@X0Eend");

    // What the sysop sees, so the comparison is not one of two blank screens.
    EXPECT_EQ(LocalAt(60, 3), (CellView{'*', 15, 4, false}));
    EXPECT_EQ(LocalAt(3, 13), (CellView{'x', 14, 2, false}));
    EXPECT_EQ(LocalAt(2, 4).glyph, 'B');
    EXPECT_EQ(LocalAt(41, 3), (CellView{'U', 14, 0, true}));
    EXPECT_EQ(ScreenRow(16), "tyend");

    Terminal term;
    term.Feed(Sent());
    ExpectSameScreens(term);
}

// Where the two must differ: the local screen erases and scrolls in black,
// while the caller's terminal erases in the current background; and the
// sysop's clear puts the cursor home as the PC console does, which a VT100
// leaves where it was.
TEST_F(VtermCompare, DifferencesTheLocalScreenKeeps) {
    PrintText("@X1Fab" + Ansi("[K"));
    Terminal term;
    term.Feed(Sent());
    EXPECT_EQ(LocalAt(3, 1).back, 0);
    EXPECT_EQ(term.At(3, 1).back, 1);
    EXPECT_EQ(LocalAt(1, 1), term.At(1, 1));

    PrintText("@X07" + Ansi("[5;5H") + "@CLS@");
    term.Feed(Sent());
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(crt::WhereY(), 1);
    EXPECT_EQ(term.Cursor().col, 4);
    EXPECT_EQ(term.Cursor().row, 4);
}

#endif  // FILTRACE_HAVE_VTERM
