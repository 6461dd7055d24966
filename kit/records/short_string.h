// The BBS's text type: a length byte and N bytes of CP437, and the
// little-endian number fields of its records. All are arrays of bytes, so a
// record built from them has no padding and no alignment.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A text built in place and read only through its length: the characters
// past the length are left as they are instead of cleared.
struct Unfilled {};

template <size_t N>
struct ShortString {
    static_assert(N >= 1 && N <= 255);
    uint8_t length = 0;
    // Cleared by every constructor but Unfilled's, so a record written from a
    // text holds no stale bytes.
    char chars[N];

    constexpr ShortString() : chars{} {}
    explicit ShortString(Unfilled) {}                       // NOLINT: chars left as they are
    ShortString(std::string_view text) { assign(text); }    // NOLINT: cuts like a BBS field
    ShortString(const char* text) { assign(text); }         // NOLINT
    ShortString(const std::string& text) { assign(text); }  // NOLINT
    template <size_t M>
    ShortString(const ShortString<M>& other) {  // NOLINT
        assign(other.view());
    }

    static constexpr size_t capacity() { return N; }
    // A length byte above the capacity reads as the capacity.
    size_t size() const { return std::min<size_t>(length, N); }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return std::string_view(chars, size()); }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }  // NOLINT

    // 0-based; outside the text gives 0.
    char at(size_t i) const { return i < size() ? chars[i] : '\0'; }
    char operator[](size_t i) const { return at(i); }

    void assign(std::string_view text) {
        size_t n = std::min(text.size(), N);
        if (n) std::memcpy(chars, text.data(), n);
        if (n < N) std::memset(chars + n, 0, N - n);
        length = static_cast<uint8_t>(n);
    }
    void clear() { assign({}); }
    void push_back(char c) {
        size_t n = size();
        if (n < N) {
            chars[n] = c;
            length = static_cast<uint8_t>(n + 1);
        }
    }
    void append(std::string_view text) {
        size_t n = size();
        size_t add = std::min(text.size(), N - n);
        if (add) std::memcpy(chars + n, text.data(), add);
        length = static_cast<uint8_t>(n + add);
    }
    void pop_back() {
        if (size()) length = static_cast<uint8_t>(size() - 1);
    }
    ShortString& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    ShortString& operator+=(char c) {
        push_back(c);
        return *this;
    }
    friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
    template <size_t M>
    friend bool operator==(const ShortString& a, const ShortString<M>& b) {
        return a.view() == b.view();
    }
};

using Str255 = ShortString<255>;

inline std::string operator+(const std::string& a, const Str255& b) {
    return a + b.str();
}

// Little-endian integers as byte arrays.
template <typename T>
struct LeInt {
    uint8_t bytes[sizeof(T)] = {};

    LeInt() = default;
    LeInt(T v) { set(v); }  // NOLINT
    T get() const {
        using U = std::make_unsigned_t<T>;
        U v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<U>(bytes[i]) << (8 * i);
        return static_cast<T>(v);
    }
    void set(T value) {
        using U = std::make_unsigned_t<T>;
        U v = static_cast<U>(value);
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    operator T() const { return get(); }  // NOLINT
    LeInt& operator=(T value) {
        set(value);
        return *this;
    }
};

using Le16 = LeInt<uint16_t>;
using LeS16 = LeInt<int16_t>;
using Le32 = LeInt<int32_t>;

struct LeF64 {
    uint8_t bytes[8] = {};
    double get() const {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    void set(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    operator double() const { return get(); }  // NOLINT
    LeF64& operator=(double d) {
        set(d);
        return *this;
    }
};
