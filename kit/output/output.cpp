// The output pipeline. The sinks always take a text in the same order: local
// screen, capture file, caller.
#include "kit/output/output.h"

#include <cstring>
#include <iterator>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kit/dialogue/paging.h"
#include "kit/drivers/com_port.h"
#include "kit/output/capture.h"
#include "kit/output/mci.h"
#include "kit/records/control_codes.h"
#include "kit/records/helpers.h"
#include "kit/records/records.h"
#include "kit/screen/local_ansi.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"

namespace {

// Each part's length is set by the expansion before anything reads it.
struct Parts {
    Str255 p[3] = {Str255(Unfilled{}), Str255(Unfilled{}), Str255(Unfilled{})};
};

const Str255 CarriageReturn = "\r";

// Without "@" and Ctrl-A no code can start: both passes give the text itself.
// Looked for sixteen characters at a time, the last sixteen overlapping.
bool WithoutCodes(std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i at = _mm_set1_epi8('@');
        const __m128i ctrlA = _mm_set1_epi8(CtrlA);
        auto codes = [&](size_t i) {
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            return _mm_or_si128(_mm_cmpeq_epi8(c, at), _mm_cmpeq_epi8(c, ctrlA));
        };
        size_t i = 0;
        for (; i + 32 < n; i += 32)
            if (_mm_movemask_epi8(_mm_or_si128(codes(i), codes(i + 16)))) return false;
        if (i + 16 < n && _mm_movemask_epi8(codes(i))) return false;
        return _mm_movemask_epi8(codes(n - 16)) == 0;
    }
#endif
    for (size_t i = 0; i < n; ++i)
        if (p[i] == '@' || p[i] == CtrlA) return false;
    return true;
}

// The capture file gets the text without colour codes, cut to 79 characters
// before it is expanded (when a code is left to expand).
void CaptureParts(const Str255& text, bool lineEnd) {
    const Str255 plain = PlainText(text);
    if (WithoutCodes(plain.view())) {
        CaptureText(plain.view());
    } else {
        Parts c;
        ExpandMci(plain, c.p[0], c.p[1], c.p[2], CapturePass);
        CaptureText(c.p[0].view());
        if (!c.p[1].empty()) CaptureText(c.p[1].view());
        if (!c.p[2].empty()) CaptureText(c.p[2].view());
    }
    if (lineEnd) CaptureLine({});
}

// The parts in order, the line end with the last one.
void SendParts(const Parts& l, bool lineEnd) {
    int last = !l.p[2].empty() ? 2 : !l.p[1].empty() ? 1 : 0;
    for (int i = 0; i < last; ++i)
        if (i == 0 || !l.p[i].empty()) ComSendText(l.p[i]);
    if (lineEnd)
        ComSendLine(l.p[last]);
    else
        ComSendText(l.p[last]);
}

void Print(const Str255& text, bool lineEnd) {
    if (WithoutCodes(text.view())) {
        LocalAnsiText(text.view());
        if (lineEnd) LocalLine(CarriageReturn);
        if (DoorInfo.CaptureOn) CaptureParts(text, lineEnd);
        if (!DoorInfo.LocalMode) {
            if (lineEnd)
                ComSendLine(text);
            else
                ComSendText(text);
        }
        return;
    }
    Parts l;
    ExpandMci(text, l.p[0], l.p[1], l.p[2], LivePass);
    for (const Str255& part : l.p)
        LocalText(part);
    if (lineEnd) LocalLine(CarriageReturn);
    if (DoorInfo.CaptureOn) CaptureParts(text, lineEnd);
    if (!DoorInfo.LocalMode) SendParts(l, lineEnd);
}

bool WholeColourCode(std::string_view colour) {
    return colour.size() == 4 && colour[0] == '@' && (colour[1] == 'X' || colour[1] == 'x');
}

// The sequences of the colours met last, one for each place in a line, found
// again by the code's two characters.
struct KnownColour {
    char code[2] = {};
    uint8_t length = 0;  // 0: none known yet
    char sequence[ColourSequenceRoom] = {};
};
KnownColour knownColours[4];

size_t KnownColourSequence(size_t place, std::string_view colour, char* out) {
    KnownColour& known = knownColours[place % std::size(knownColours)];
    if (known.length == 0 || known.code[0] != colour[2] || known.code[1] != colour[3]) {
        known.code[0] = colour[2];
        known.code[1] = colour[3];
        known.length = static_cast<uint8_t>(ColourSequence(colour[2], colour[3], known.sequence));
    }
    std::memcpy(out, known.sequence, ColourSequenceRoom);
    return known.length;
}

// A line printed: counted, and the page may be full.
void CountLine() {
    DoorStateRecord& state = DoorState();
    ++state.PageLines;
    if (state.PageLines >= DoorInfo.UserLines && state.PagingOn) {
        state.PageLines = 1;
        // The kit's one re-entry: the prompt's key wait may run a sysop key
        // that prints again (docs/design.md, "The kit's order").
        PagePrompt();
    }
}

}  // namespace

void PrintText(const Str255& text) {
    Print(text, false);
}

void PrintLine(const Str255& text) {
    Print(text, true);
    CountLine();
}

// Joined, the pieces expand to their texts, each after its colour's sequence
// for an ANSI caller, all in the first part (at most 79 characters and twelve
// for each colour, within its 253); the capture takes the texts alone.
bool PrintColourLine(std::span<const ColourPiece> pieces) {
    size_t plainLength = 0;
    for (const ColourPiece& piece : pieces) {
        if (!WholeColourCode(piece.colour)) return false;
        plainLength += piece.text.size();
    }
    if (plainLength > PlainTextMax ||
        plainLength + pieces.size() * ColourSequenceRoom > Str255::capacity() - 2)
        return false;
    const bool ansi = AnsiCaller();
    Str255 line(Unfilled{});
    char* out = line.chars;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (ansi) out += KnownColourSequence(i, pieces[i].colour, out);
        std::memcpy(out, pieces[i].text.data(), pieces[i].text.size());
        out += pieces[i].text.size();
    }
    line.length = static_cast<uint8_t>(out - line.chars);
    // No sequence holds "@" or Ctrl-A, so the line has one only when a text has.
    if (!WithoutCodes(line.view())) return false;
    LocalText(line);
    LocalLine(CarriageReturn);
    if (DoorInfo.CaptureOn) {
        char plain[PlainTextMax];
        char* end = plain;
        for (const ColourPiece& piece : pieces) {
            std::memcpy(end, piece.text.data(), piece.text.size());
            end += piece.text.size();
        }
        CaptureText(std::string_view(plain, size_t(end - plain)));
        CaptureLine({});
    }
    if (!DoorInfo.LocalMode) ComSendLine(line);
    CountLine();
    return true;
}

void RawText(const Str255& text) {
    if (DoorInfo.CaptureOn) CaptureText(text);
    crt::Write(text.view());
    if (!DoorInfo.LocalMode) ComSendText(text);
}

void RawLine(const Str255& text) {
    if (DoorInfo.CaptureOn) CaptureLine(text);
    crt::WriteLn(text.view());
    ++DoorState().PageLines;
    if (!DoorInfo.LocalMode) ComSendLine(text);
}

void LocalText(const Str255& text) {
    LocalAnsiText(text.view());
}

void LocalLine(const Str255& text) {
    LocalAnsiLine(text.view());
}

namespace {

int CapitalHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Before the first colour code the console's own colours stay; an "@" that
// starts no code is shown as it is.
void LocalColourText(const Str255& input) {
    const Str255 source = input;
    std::string_view text = source.view();
    uint8_t fore = crt::TextAttr() & 0x0F;
    uint8_t back = (crt::TextAttr() >> 4) & 0x07;
    size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '@' && text.substr(pos + 1, 4) == "CLS@") {
            ClearLocalScreen();
            pos += 5;
            continue;
        }
        if (c == '@' && pos + 1 < text.size() && text[pos + 1] == 'X') {
            // A code cut off by the end of the text changes nothing.
            if (pos + 3 < text.size()) {
                int b = CapitalHexDigit(text[pos + 2]);
                int f = CapitalHexDigit(text[pos + 3]);
                back = static_cast<uint8_t>((b < 0 ? 7 : b) & 7);
                fore = static_cast<uint8_t>(f < 0 ? 3 : f);
            }
            pos += 4;
            continue;
        }
        crt::TextColor(fore);
        crt::TextBackground(back);
        crt::Write(c);
        ++pos;
    }
}

void CursorLeft(uint16_t n) {
    Str255 sequence(std::string_view(&Esc, 1));
    sequence += "[";
    sequence += NumText(static_cast<int16_t>(n), 0);
    sequence += "D";
    PrintText(sequence);
}

void CursorTo(uint16_t x, uint16_t y) {
    Str255 sequence(std::string_view(&Esc, 1));
    sequence += "[";
    sequence += NumText(static_cast<int16_t>(y), 0);
    sequence += ";";
    sequence += NumText(static_cast<int16_t>(x), 0);
    sequence += "H";
    PrintText(sequence);
}
