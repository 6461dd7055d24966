// The kit's text and clock helpers.
#include "kit/records/helpers.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "pc/dos/dos.h"

namespace {

// Turns texts, numbers and the DOS clock into short strings and back for the rest of the kit.
// Numbers are padded by RightAligned, clock texts are built digit by digit with Tens and Ones, and
// SecondsUntil takes times in the form that ClockText writes. Bad input is answered in the result
// itself: 0, an empty text, or this value, which lies far above the 86400 seconds that a real wait
// can reach.
constexpr int32_t NoTime = 2147483647;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Pads but never cuts: 123 in width 5 gets two blanks, in width 2 it stays 123. The width > 0 test
// must come before the cast, since a negative width would turn into a huge size_t.
Str255 RightAligned(const std::string& digits, int width) {
    std::string text = digits;
    if (width > 255) width = 255;
    if (width > 0 && text.size() < size_t(width)) text.insert(0, size_t(width) - text.size(), ' ');
    return text;
}

// Two decimal digits from position at, or -1.
int TwoDigitField(const Str255& text, size_t at) {
    if (!IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// A field that is not two digits comes back as -1 and fails the >= 0 tests. Separators and seconds
// are not looked at, so 12x30x99 passes as 12:30.
bool IsClockTime(const Str255& text) {
    int h = TwoDigitField(text, 0);
    int m = TwoDigitField(text, 3);
    return text.size() == 8 && h >= 0 && h <= 23 && m >= 0 && m <= 59;
}

}  // namespace

Str255 NoTrailingSlash(const Str255& path) {
    Str255 result = path;
    if (!result.empty() && result[result.size() - 1] == '\\') result.pop_back();
    return result;
}

Str255 PlainText(const Str255& text) {
    Str255 result;
    size_t i = 0;
    while (i < text.size() && result.size() < PlainTextMax) {
        if (text[i] == '@' && (text[i + 1] == 'X' || text[i + 1] == 'x')) {
            // Skips the @, the X and two colour characters without checking those two: @X1FHi
            // gives Hi. A code cut short by the end of the text moves i past the size, which ends
            // the loop.
            i += 4;
            continue;
        }
        result.push_back(text[i]);
        ++i;
    }
    return result;
}

Str255 UpperText(const Str255& text) {
    Str255 result = text;
    for (size_t i = 0; i < result.size(); ++i)
        if (result.chars[i] >= 'a' && result.chars[i] <= 'z') result.chars[i] -= 'a' - 'A';
    return result;
}

Str255 FitText(const Str255& text, int width, bool pad) {
    if (width < 0) width = 0;
    Str255 result = text.view().substr(0, size_t(width));
    // The capacity test ends the padding for a width above 255, which the size could never reach.
    if (pad)
        while (result.size() < size_t(width) && result.size() < Str255::capacity())
            result.push_back(' ');
    return result;
}

Str255 NthWord(const Str255& text, int n) {
    std::string_view rest = text.view();
    // With n = 2, "AB 12 C" first loses AB, then the next pass skips the blank and returns 12. An
    // n below 1 never enters the loop and gives an empty text.
    for (int word = 1; n >= 1; ++word) {
        size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return {};
        rest.remove_prefix(start);
        // For the last word find gives npos; the minimum turns that into the remaining length, so
        // the cut stays in bounds.
        size_t end = std::min(rest.find(' '), rest.size());
        if (word == n) return rest.substr(0, end);
        rest.remove_prefix(end);
    }
    return {};
}

int16_t TextToNum(const Str255& text) {
    std::string_view s = text.view();
    size_t start = s.find_first_not_of(' ');
    if (start == std::string_view::npos) return 0;
    s.remove_prefix(start);
    if (s[0] == '$') {
        s.remove_prefix(1);
        if (s.empty() || s.size() > 4) return 0;
        uint32_t value = 0;
        for (char c : s) {
            int d = HexValue(c);
            if (d < 0) return 0;
            value = value * 16 + uint32_t(d);
        }
        // The four digits are taken as a bit pattern, so $FFFF gives -1 and $8000 gives -32768.
        return static_cast<int16_t>(static_cast<uint16_t>(value));
    }
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    int32_t value = 0;
    for (char c : s) {
        if (!IsDigit(c)) return 0;
        value = value * 10 + (c - '0');
        // Testing after each digit keeps a long number from overflowing. 32768 itself must pass
        // here, because -32768 is valid; the test after the sign is applied turns away the
        // positive one.
        if (value > 32768) return 0;
    }
    if (negative) value = -value;
    if (value > 32767) return 0;
    return static_cast<int16_t>(value);
}

Str255 NumText(int16_t n, int width) {
    return RightAligned(std::to_string(n), width);
}

Str255 LongText(int32_t n, int width) {
    return RightAligned(std::to_string(n), width);
}

// The key wait writes the clock several times a pass: no heap text for it.
namespace {
char Tens(uint16_t n) {
    return static_cast<char>('0' + n / 10 % 10);
}
char Ones(uint16_t n) {
    return static_cast<char>('0' + n % 10);
}
}  // namespace

Str255 TwoDigits(int32_t n) {
    if (n >= 0 && n <= 99) {
        const char digits[2] = {Tens(static_cast<uint16_t>(n)), Ones(static_cast<uint16_t>(n))};
        return std::string_view(digits, 2);
    }
    return std::to_string(n);
}

Str255 RealText(double x, int width) {
    if (std::isnan(x)) return RightAligned("NAN", width);
    if (std::isinf(x)) return RightAligned(x > 0 ? "INF" : "-INF", width);
    // Halves go away from zero, 2.5 to 3 and -2.5 to -3.
    double whole = std::round(x);
    if (whole == 0) whole = 0;  // no "-0"
    // The largest double has 309 digits before the point, so sign and terminator fit as well.
    char digits[400];
    std::snprintf(digits, sizeof digits, "%.0f", whole);
    return RightAligned(digits, width);
}

Str255 ClockText() {
    uint16_t h, m, s, hundredths;
    dos::GetTime(h, m, s, hundredths);
    const char text[8] = {Tens(h), Ones(h), ':', Tens(m), Ones(m), ':', Tens(s), Ones(s)};
    // The array has no terminating zero, so the length must be given.
    return std::string_view(text, 8);
}

Str255 ShortClockText() {
    uint16_t h, m, s, hundredths;
    dos::GetTime(h, m, s, hundredths);
    const char text[5] = {Tens(h), Ones(h), ':', Tens(m), Ones(m)};
    return std::string_view(text, 5);
}

Str255 DateText() {
    uint16_t year, month, day, dayOfWeek;
    dos::GetDate(year, month, day, dayOfWeek);
    int yy = year < 2000 ? year - 1900 : year - 2000;
    return TwoDigits(month).str() + "-" + TwoDigits(day).str() + "-" + TwoDigits(yy).str();
}

int32_t SecondsUntil(const Str255& from, const Str255& to) {
    // A walk that could never reach to (or never wrap) would not end.
    if (!IsClockTime(from) || !IsClockTime(to)) return NoTime;
    // The minute boundaries from from to to, wrapping at midnight; the seconds
    // never count. The same minute written with other separators is a day away.
    if (from.view().substr(0, 6) == to.view().substr(0, 6)) return 0;
    constexpr int Day = 24 * 60;
    int start = TwoDigitField(from, 0) * 60 + TwoDigitField(from, 3);
    int end = TwoDigitField(to, 0) * 60 + TwoDigitField(to, 3);
    // Taking 1 off before the remainder and adding it after gives 1 to 1440 minutes instead of 0
    // to 1439. From 23:59 to 00:01: 1 - 1439 - 1 + 1440 = 1, plus 1 is 2 minutes, 120 seconds.
    // Adding Day keeps the remainder's operand from going negative.
    return ((end - start - 1 + Day) % Day + 1) * 60;
}
