// The record layouts by field name: one table per record, made from the
// record structs themselves (offsetof and the field's type), so that a tool
// that shows or changes a record file cannot disagree with the kit about
// where a field lies or how wide it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "kit/records/records.h"
#include "kit/records/short_string.h"

enum class FieldKind : uint8_t {
    Text,     // ShortString: a length byte and capacity characters
    Byte,     // 0 to 255
    Flag,     // a byte, set when not zero
    Char,     // a byte read as a character (Parity)
    Int16,    // 16-bit signed
    Int32,    // 32-bit signed
    Float64,  // 64-bit IEEE
};

struct RecordField {
    const char* name;
    uint16_t offset;  // of entry 1
    FieldKind kind;
    uint8_t capacity = 0;       // Text: characters
    uint8_t count = 1;          // entries of an array field, named Name[1] to Name[count]
    uint16_t stride = 0;        // bytes from one entry to the next
    int32_t low = 0, high = 0;  // numbers: the values the BBS gives the field
    const char* meaning = "";   // what the values stand for, where the BBS gives them one

    constexpr RecordField AsFlag() const {
        RecordField f = *this;
        f.kind = FieldKind::Flag;
        f.low = 0;
        f.high = 255;
        return f;
    }
    constexpr RecordField AsChar() const {
        RecordField f = *this;
        f.kind = FieldKind::Char;
        return f;
    }
    constexpr RecordField Range(int32_t lo, int32_t hi) const {
        RecordField f = *this;
        f.low = lo;
        f.high = hi;
        return f;
    }
    constexpr RecordField Means(const char* text) const {
        RecordField f = *this;
        f.meaning = text;
        return f;
    }
    constexpr size_t Size() const;
};

namespace record_fields {

template <typename T>
struct FieldType;
template <size_t N>
struct FieldType<ShortString<N>> {
    static constexpr FieldKind kind = FieldKind::Text;
    static constexpr size_t capacity = N;
    static constexpr int32_t low = 0, high = 0;
};
template <>
struct FieldType<uint8_t> {
    static constexpr FieldKind kind = FieldKind::Byte;
    static constexpr size_t capacity = 0;
    static constexpr int32_t low = 0, high = 255;
};
template <>
struct FieldType<LeS16> {
    static constexpr FieldKind kind = FieldKind::Int16;
    static constexpr size_t capacity = 0;
    static constexpr int32_t low = -32768, high = 32767;
};
template <>
struct FieldType<Le32> {
    static constexpr FieldKind kind = FieldKind::Int32;
    static constexpr size_t capacity = 0;
    static constexpr int32_t low = INT32_MIN, high = INT32_MAX;
};
template <>
struct FieldType<LeF64> {
    static constexpr FieldKind kind = FieldKind::Float64;
    static constexpr size_t capacity = 0;
    static constexpr int32_t low = 0, high = 0;
};

template <typename T>
constexpr RecordField Make(const char* name, size_t offset) {
    using Entry = std::remove_all_extents_t<T>;
    using Type = FieldType<Entry>;
    RecordField f{name, static_cast<uint16_t>(offset), Type::kind};
    f.capacity = static_cast<uint8_t>(Type::capacity);
    f.count = static_cast<uint8_t>(std::is_array_v<T> ? std::extent_v<T> : 1);
    f.stride = static_cast<uint16_t>(sizeof(Entry));
    f.low = Type::low;
    f.high = Type::high;
    return f;
}

}  // namespace record_fields

// One field of a record struct, by its own name, offset and type.
#define RECORD_FIELD(Record, Field) \
    record_fields::Make<decltype(Record::Field)>(#Field, offsetof(Record, Field))

constexpr size_t RecordField::Size() const {
    switch (kind) {
        case FieldKind::Text:
            return size_t(capacity) + 1;
        case FieldKind::Int16:
            return 2;
        case FieldKind::Int32:
            return 4;
        case FieldKind::Float64:
            return 8;
        default:
            return 1;
    }
}

// A record file's layout: the fields that the door or the BBS names, in
// offset order; the bytes between them belong to the BBS.
struct RecordLayout {
    const char* record;  // the kit's name of the record (BbsConfig)
    const char* file;    // the file it lies in (CONFIG.<node>)
    size_t size;
    std::span<const RecordField> fields;
};

extern const RecordLayout BbsConfigLayout;
extern const RecordLayout DoorInfoLayout;
extern const RecordLayout NodeStatusLayout;
