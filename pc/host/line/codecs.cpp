#include "pc/host/line/codecs.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {
namespace {

[[maybe_unused]] constexpr uint64_t Ones = 0x0101010101010101ull;
[[maybe_unused]] constexpr uint64_t Highs = 0x8080808080808080ull;

// A byte of x that is zero sets its high bit here (bytes after it may too).
[[maybe_unused]] uint64_t ZeroBytes(uint64_t x) {
    return (x - Ones) & ~x & Highs;
}

// The UTF-8 of the bytes drawn as CP437 glyphs, made once: box drawing is
// most of some screens.
struct Utf8Glyph {
    uint8_t length = 0;
    uint8_t bytes[4] = {};
};

const Utf8Glyph* Utf8Glyphs() {
    static const auto table = [] {
        std::array<Utf8Glyph, 256> t;
        for (int b = 0; b < 0x100; ++b) {
            std::string u;
            EncodeCp437AsUtf8(static_cast<uint8_t>(b), u);
            Utf8Glyph& g = t[b];
            g.length = static_cast<uint8_t>(std::min(u.size(), sizeof g.bytes));
            std::memcpy(g.bytes, u.data(), g.length);
        }
        return t;
    }();
    return table.data();
}

}  // namespace

std::string LineCodecs::Opening() {
    std::string out = telnet_ ? telnetCodec_.Offer() : std::string();
    if (detect_ && !looked_) {
        detecting_ = looked_ = true;
        out += TerminalProbe::Question;
    }
    return out;
}

void LineCodecs::Decide(std::string& data, std::string& wire) {
    if (!detecting_) return;
    detecting_ = false;
    utf8_ = probe_.Utf8();
    wire += TerminalProbe::Blank;
    probe_.EndOfRead(kept_);  // a key begun meanwhile (a lone ESC) is not lost
    std::string kept;
    kept.swap(kept_);
    DecodeKeys(std::move(kept), data);
}

CallerTerminal LineCodecs::Caller() const {
    CallerTerminal c;
    if (!looked_) return c;
    c.found = true;
    c.utf8 = utf8_;
    c.answered = probe_.Answered();
    if (telnet_) {
        const TelnetTerminal& t = telnetCodec_.Terminal();
        c.type = t.type;
        c.columns = t.columns;
        c.rows = t.rows;
    }
    return c;
}

void LineCodecs::Decode(const uint8_t* raw, size_t n, std::string& data, std::string& reply) {
    bool probing = looked_ && !probe_.Answered();
    if (!utf8_ && !dos_ && !probing) {
        if (telnet_)
            telnetCodec_.Receive(raw, n, data, reply);
        else
            data.append(reinterpret_cast<const char*>(raw), n);
        return;
    }
    std::string text;
    if (telnet_)
        telnetCodec_.Receive(raw, n, text, reply);
    else
        text.assign(reinterpret_cast<const char*>(raw), n);
    if (probing) {
        std::string rest;
        for (char c : text)
            probe_.Feed(static_cast<uint8_t>(c), rest);
        if (!detecting_) probe_.EndOfRead(rest);
        text.swap(rest);
    }
    if (detecting_) {
        kept_ += text;
        return;
    }
    DecodeKeys(std::move(text), data);
}

void LineCodecs::DecodeKeys(std::string text, std::string& data) {
    if (dos_) {
        std::string keys;
        for (char c : text)
            keys_.Feed(static_cast<uint8_t>(c), keys);
        text.swap(keys);
    }
    if (!utf8_) {
        data += text;
        return;
    }
    for (char c : text)
        utf8Decoder_.Feed(static_cast<uint8_t>(c), data);
}

// The door's text is mostly bytes that every codec passes unchanged: those
// go in runs, found by a scan for the few that matter (ESC for the clear
// screen, IAC for telnet, the control codes, DEL and 80h and up for UTF-8);
// the rest a byte at a time.
size_t LineCodecs::Encode(const uint8_t* data, size_t n, OutBuffer& out) {
    if (!telnet_ && !utf8_) return EncodeDos(data, n, out);
    size_t i = 0;
    while (i < n) {
        size_t room = out.Room();
        if (room == 0) break;
        size_t end = i + std::min(n - i, room);
        size_t run = PlainRun(data + i, end - i);
        if (run > 0)
            out.Copy(data + i, run);
        else if (dos_)
            run = SequenceRun(data + i, end - i, out);
        if (run > 0) {
            i += run;
            continue;
        }
        Encode(data[i++], out);
    }
    return i;
}

// Without telnet and UTF-8 only an erase of the display adds anything (Home
// after it), and one is known from its final 'J': the text goes out in
// stretches as long as the room allows, each up to the end of the next
// clear; a sequence cut at the end of the data is stepped through once the
// rest comes.
size_t LineCodecs::EncodeDos(const uint8_t* data, size_t n, OutBuffer& out) {
    if (!dos_) {
        size_t take = std::min(n, out.Room());
        out.Copy(data, take);
        return take;
    }
    size_t i = 0;
    while (i < n) {
        size_t room = out.Room();
        if (room == 0) break;
        if (!clearHome_.Idle()) {
            Encode(data[i++], out);
            continue;
        }
        size_t end = i + std::min(n - i, room), j = end;
        bool clear = false;
        for (const uint8_t* p = data + i;
             (p = static_cast<const uint8_t*>(std::memchr(p, 'J', data + end - p))); ++p) {
            if (ClearHomeCodec::EndsClearAt(data + i, static_cast<size_t>(p - data) - i)) {
                j = static_cast<size_t>(p - data) + 1;
                clear = true;
                break;
            }
        }
        out.Copy(data + i, j - i);
        if (clear)
            out.Append(ClearHomeCodec::Home, sizeof ClearHomeCodec::Home - 1);
        else
            clearHome_.After(data + i, j - i);
        i = j;
    }
    return i;
}

// From an ESC, or within a sequence: the clear-home watch sees each byte,
// which is copied as it is while no other codec would change it, up to the
// sequence's end (and Home after a clear).
size_t LineCodecs::SequenceRun(const uint8_t* data, size_t n, OutBuffer& out) {
    bool clear = false;
    size_t j = clearHome_.Idle() ? ClearHomeCodec::WholeSequence(data, n, clear) : 0;
    // A sequence broken off by a control drawn as a glyph: byte by byte.
    if (j > 0 && utf8_ && DrawnAsUtf8(data[j - 1])) j = 0;
    bool whole = j > 0;
    while (!whole && j < n) {
        uint8_t b = data[j];
        if ((utf8_ && DrawnAsUtf8(b)) || (telnet_ && b == TelnetIac)) break;
        ++j;
        if (clearHome_.EndsClear(b)) {
            clear = true;
            break;
        }
        if (clearHome_.Idle()) break;
    }
    out.Copy(data, j);
    if (clear) out.Append(ClearHomeCodec::Home, sizeof ClearHomeCodec::Home - 1);
    return j;
}

size_t LineCodecs::PlainRun(const uint8_t* data, size_t n) const {
    if (dos_ && !clearHome_.Idle()) return 0;
    if (!dos_ && !telnet_ && !utf8_) return n;
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: ESC, IAC, and for UTF-8 the bytes below a
    // blank (a signed compare: the high half with them) and DEL, as each
    // codec asks. A control that stays one ends the run too; the byte after
    // it starts the next.
    const __m128i esc = _mm_set1_epi8(static_cast<char>(ClearHomeCodec::Esc));
    const __m128i iac = _mm_set1_epi8(static_cast<char>(TelnetIac));
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i del = _mm_set1_epi8(0x7F);
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i stop = dos_ ? _mm_cmpeq_epi8(v, esc) : _mm_setzero_si128();
        if (telnet_) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, iac));
        if (utf8_)
            stop =
                _mm_or_si128(stop, _mm_or_si128(_mm_cmplt_epi8(v, blank), _mm_cmpeq_epi8(v, del)));
        if (int mask = _mm_movemask_epi8(stop)) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#else
    if (!utf8_) {
        size_t end = n;
        if (dos_)
            if (auto* p = static_cast<const uint8_t*>(std::memchr(data, ClearHomeCodec::Esc, end)))
                end = static_cast<size_t>(p - data);
        if (telnet_)
            if (auto* p = static_cast<const uint8_t*>(std::memchr(data, TelnetIac, end)))
                end = static_cast<size_t>(p - data);
        return end;
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        // The high bit, a byte below a blank (ESC among them), DEL.
        uint64_t stop =
            (w & Highs) | ((w - Ones * ' ') & ~w & Highs) | ZeroBytes(w ^ (Ones * 0x7F));
        if (stop) break;
    }
#endif
    while (i < n && !(dos_ && data[i] == ClearHomeCodec::Esc) &&
           !(telnet_ && data[i] == TelnetIac) && !(utf8_ && DrawnAsUtf8(data[i])))
        ++i;
    return i;
}

void LineCodecs::EncodeCoded(uint8_t b, OutBuffer& out) {
    auto wire = [&](uint8_t w) {
        out.Put(w);
        if (telnet_ && w == TelnetIac) out.Put(TelnetIac);
    };
    if (utf8_ && DrawnAsUtf8(b)) {
        const Utf8Glyph& g = Utf8Glyphs()[b];
        for (uint8_t i = 0; i < g.length; ++i)
            wire(g.bytes[i]);
        return;
    }
    wire(b);
}

}  // namespace host
