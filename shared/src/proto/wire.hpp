#pragma once
// Byte-level pieces of the value encoding: the decode error, the bounded reader and the writers.
// Little-endian throughout; unsigned integers as variable-length integers, signed ones zigzag-mapped.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace shared::proto {

static_assert(std::endian::native == std::endian::little, "the wire codec copies little-endian values as is");

enum class DecodeErrorKind : uint8_t {
    EndOfData,           // the payload ends before a value is complete
    InvalidBool,         // a bool byte other than 0 or 1
    InvalidOptionTag,    // an optional-value tag other than 0 or 1
    InvalidIntegerType,  // a variable-length prefix not valid for the field's type
    InvalidUtf8,         // string bytes that are not UTF-8
    InvalidEnumIndex,    // an enumeration index at or above the number of variants
};

// Integer types as named in decode errors: the field's own type and the type a prefix byte announces.
enum class IntType : uint8_t { U32, U64, U128, Usize, I32, I64, I128, Reserved };
const char* name(IntType t);

struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::EndOfData;
    uint64_t missing = 0;  // EndOfData: bytes missing to complete the value
    uint64_t found = 0;    // InvalidBool: the byte; InvalidOptionTag: the tag; InvalidEnumIndex: the index
    uint64_t bound = 0;    // InvalidEnumIndex: number of variants; InvalidOptionTag: highest tag allowed
    IntType expected_type = IntType::U32;  // InvalidIntegerType
    IntType found_type = IntType::U32;
    uint64_t valid_up_to = 0;  // InvalidUtf8: length of the valid beginning
    std::optional<uint64_t>
        error_len;  // InvalidUtf8: invalid sequence length; none: the text ends inside one

    static DecodeError end_of_data(uint64_t missing);
    static DecodeError invalid_bool(uint8_t byte);
    static DecodeError invalid_option_tag(uint8_t tag);
    static DecodeError invalid_integer_type(IntType expected, IntType found);
    static DecodeError invalid_utf8(uint64_t valid_up_to, std::optional<uint64_t> error_len);
    static DecodeError invalid_enum_index(uint64_t index, uint64_t variants);

    // Names the kind and shows the details in decimal.
    std::string text() const;
    bool operator==(const DecodeError&) const = default;
};

// Where UTF-8 validation stopped; ok when the whole text is valid.
struct Utf8Check {
    bool ok = true;
    size_t valid_up_to = 0;
    std::optional<size_t> error_len;
};
Utf8Check check_utf8_slow(const uint8_t* p, size_t n);

// True when no byte has its high bit set. Names, keys and most chat are ASCII: decided here without a
// call, 32 bytes a step; the ends are read as overlapping words instead of byte by byte.
inline bool is_ascii(const uint8_t* p, size_t n) {
    auto load64 = [](const uint8_t* q) {
        uint64_t v;
        std::memcpy(&v, q, 8);
        return v;
    };
    if (n >= 8) {
        uint64_t high = load64(p + n - 8);
        size_t i = 0;
        for (; i + 32 <= n; i += 32)
            high |= load64(p + i) | load64(p + i + 8) | load64(p + i + 16) | load64(p + i + 24);
        for (; i + 8 <= n; i += 8)
            high |= load64(p + i);
        return (high & 0x8080808080808080ull) == 0;
    }
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        return ((a | b) & 0x80808080u) == 0;
    }
    // One to three bytes: the first, the middle and the last cover them all.
    return n == 0 || ((p[0] | p[n / 2] | p[n - 1]) & 0x80) == 0;
}

inline Utf8Check check_utf8(const uint8_t* p, size_t n) {
    if (is_ascii(p, n)) [[likely]]
        return Utf8Check{};
    return check_utf8_slow(p, n);
}

// Reads values from the front of a byte range, never past its end. The first failure is kept and every
// read after it fails as well, so a caller can chain reads and look at the error once.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    const uint8_t* position() const { return p_; }
    const DecodeError& error() const { return error_; }

    bool fail(const DecodeError& e) {
        error_ = e;
        p_ = end_;
        return false;
    }

    bool byte(uint8_t& out) {
        if (p_ == end_) [[unlikely]]
            return fail(DecodeError::end_of_data(1));
        out = *p_++;
        return true;
    }

    // Exactly n bytes, little-endian, into out.
    bool fixed(void* out, size_t n) {
        if (remaining() < n) [[unlikely]]
            return fail(DecodeError::end_of_data(n - remaining()));
        std::memcpy(out, p_, n);
        p_ += n;
        return true;
    }

    // A view of the next n bytes, consumed.
    bool take(size_t n, const uint8_t*& out) {
        if (remaining() < n) [[unlikely]]
            return fail(DecodeError::end_of_data(n - remaining()));
        out = p_;
        p_ += n;
        return true;
    }

    // A variable-length unsigned integer for a field of type `target` (U32, U64 or Usize). Decided
    // inline but for the 8-byte form and the errors: it is read for nearly every field.
    [[gnu::always_inline]] bool varint(uint64_t& out, IntType target) {
        if (p_ != end_) [[likely]] {
            const uint8_t prefix = *p_;
            if (prefix < 251) [[likely]] {
                out = prefix;
                ++p_;
                return true;
            }
            // The 2- and 4-byte forms are valid for every field type; 8 bytes only for 64-bit ones.
            const size_t width = prefix == 251 ? 2 : prefix == 252 ? 4 : 0;
            if (width != 0 && remaining() > width) {
                uint32_t v = 0;
                std::memcpy(&v, p_ + 1, width);
                out = v;
                p_ += width + 1;
                return true;
            }
        }
        return varint_slow(out, target);
    }

private:
    bool varint_slow(uint64_t& out, IntType target);

    const uint8_t* p_;
    const uint8_t* end_;
    DecodeError error_;
};

// Counts the bytes a value takes, so a frame can be allocated once at its exact size.
class SizeWriter {
public:
    void byte(uint8_t) { n_ += 1; }
    void bytes(const void*, size_t n) { n_ += n; }
    size_t size() const { return n_; }

private:
    size_t n_ = 0;
};

// Writes into memory sized beforehand by SizeWriter.
class PtrWriter {
public:
    explicit PtrWriter(uint8_t* p) : p_(p) {}
    void byte(uint8_t b) { *p_++ = b; }
    void bytes(const void* src, size_t n) {
        if (n != 0) std::memcpy(p_, src, n);
        p_ += n;
    }
    uint8_t* position() const { return p_; }

private:
    uint8_t* p_;
};

// Shortest form: one byte up to 250, else a prefix byte and 2, 4 or 8 bytes.
template <class W>
inline void put_varint(W& w, uint64_t v) {
    if (v <= 250) {
        w.byte(static_cast<uint8_t>(v));
    } else if (v <= 0xFFFF) {
        const uint16_t x = static_cast<uint16_t>(v);
        w.byte(251);
        w.bytes(&x, 2);
    } else if (v <= 0xFFFFFFFFu) {
        const uint32_t x = static_cast<uint32_t>(v);
        w.byte(252);
        w.bytes(&x, 4);
    } else {
        w.byte(253);
        w.bytes(&v, 8);
    }
}

// Zigzag in unsigned arithmetic, so the most negative value is no special case.
inline uint32_t zigzag(int32_t n) {
    const uint32_t u = static_cast<uint32_t>(n);
    return (u << 1) ^ (0u - (u >> 31));
}
inline uint64_t zigzag(int64_t n) {
    const uint64_t u = static_cast<uint64_t>(n);
    return (u << 1) ^ (uint64_t{0} - (u >> 63));
}
inline int32_t unzigzag32(uint32_t u) {
    return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u)));
}
inline int64_t unzigzag64(uint64_t u) {
    return static_cast<int64_t>((u >> 1) ^ (uint64_t{0} - (u & 1u)));
}

}  // namespace shared::proto
