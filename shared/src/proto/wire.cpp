/*
 * Holds the less travelled half of decoding: building and describing errors, full UTF-8
 * validation, and the variable-length integers that the inline reader does not settle itself. The
 * inline check_utf8 calls in here once it has seen a byte outside ASCII, and Reader::varint when
 * the input is empty or its prefix is not a complete short form. Failures become a DecodeError
 * that the reader keeps, and text() turns it into a message later.
 */
#include "shared/src/proto/wire.hpp"

#include <fmt/format.h>

namespace shared::proto {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new IntType that lacks a name here.
const char* name(IntType t) {
    switch (t) {
        case IntType::U32:
            return "u32";
        case IntType::U64:
            return "u64";
        case IntType::U128:
            return "u128";
        case IntType::Usize:
            return "usize";
        case IntType::I32:
            return "i32";
        case IntType::I64:
            return "i64";
        case IntType::I128:
            return "i128";
        case IntType::Reserved:
            return "reserved prefix";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "?";
}

// Each factory sets the kind and the members that kind uses, leaving the rest at their defaults.
// The defaulted operator== compares all members, so two errors with the same cause compare equal
// only because of this.
DecodeError DecodeError::end_of_data(uint64_t missing) {
    DecodeError e;
    e.kind = DecodeErrorKind::EndOfData;
    e.missing = missing;
    return e;
}
DecodeError DecodeError::invalid_bool(uint8_t byte) {
    DecodeError e;
    e.kind = DecodeErrorKind::InvalidBool;
    e.found = byte;
    return e;
}
DecodeError DecodeError::invalid_option_tag(uint8_t tag) {
    DecodeError e;
    e.kind = DecodeErrorKind::InvalidOptionTag;
    e.found = tag;
    // An inclusive limit: 1 is itself a valid tag.
    e.bound = 1;
    return e;
}
DecodeError DecodeError::invalid_integer_type(IntType expected, IntType found) {
    DecodeError e;
    e.kind = DecodeErrorKind::InvalidIntegerType;
    e.expected_type = expected;
    e.found_type = found;
    return e;
}
DecodeError DecodeError::invalid_utf8(uint64_t valid_up_to, std::optional<uint64_t> error_len) {
    DecodeError e;
    e.kind = DecodeErrorKind::InvalidUtf8;
    e.valid_up_to = valid_up_to;
    e.error_len = error_len;
    return e;
}
DecodeError DecodeError::invalid_enum_index(uint64_t index, uint64_t variants) {
    DecodeError e;
    e.kind = DecodeErrorKind::InvalidEnumIndex;
    e.found = index;
    // An exclusive limit, unlike the one for option tags: with 3 variants, index 2 is the last
    // valid one and index 3 gives "found 3, expected below 3".
    e.bound = variants;
    return e;
}

std::string DecodeError::text() const {
    switch (kind) {
        case DecodeErrorKind::EndOfData:
            return fmt::format("unexpected end of data: {} more byte(s) needed", missing);
        case DecodeErrorKind::InvalidBool:
            return fmt::format("invalid boolean: found {}, expected 0 or 1", found);
        case DecodeErrorKind::InvalidOptionTag:
            return fmt::format("invalid optional tag: found {}, expected 0 to {}", found, bound);
        case DecodeErrorKind::InvalidIntegerType:
            return fmt::format("invalid integer type: expected {}, found {}", name(expected_type),
                               name(found_type));
        case DecodeErrorKind::InvalidUtf8:
            // Tested for presence, not value: no length means the text stopped inside a character
            // that more bytes could have completed.
            if (error_len) {
                return fmt::format(
                    "invalid UTF-8: valid up to byte {}, then an invalid sequence of {} byte(s)", valid_up_to,
                    *error_len);
            }
            return fmt::format("invalid UTF-8: valid up to byte {}, then an incomplete sequence at the end",
                               valid_up_to);
        case DecodeErrorKind::InvalidEnumIndex:
            return fmt::format("invalid enumeration index: found {}, expected below {}", found, bound);
    }
    return "unknown decode error";
}

namespace {

bool is_cont(uint8_t b) {
    // Continuation bytes have 10 as their top two bits, so 0x80 to 0xBF pass.
    return (b & 0xC0) == 0x80;
}

}  // namespace

// Error lengths follow the "maximal subpart" practice: the invalid sequence is the longest beginning of
// the bytes that could still have started a valid character, at least one byte.
Utf8Check check_utf8_slow(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        // Most text is ASCII: skip it eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t chunk;
            // Copied instead of read through a cast pointer, because p + i need not be aligned for
            // a 64-bit load.
            std::memcpy(&chunk, p + i, 8);
            // The mask holds the high bit of each of the eight bytes. If one is set, the code
            // below steps on byte by byte until it reaches that character.
            if (chunk & 0x8080808080808080ull) break;
            i += 8;
        }
        // The skip can end exactly at n, for example on 16 ASCII bytes, and p[i] would then lie
        // past the end.
        if (i >= n) break;
        const uint8_t b0 = p[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        // Kept fixed while the character is examined, so both results report the count of valid
        // bytes before it.
        const size_t start = i;
        auto bad = [&](size_t len) { return Utf8Check{false, start, len}; };
        auto ended = [&]() { return Utf8Check{false, start, std::nullopt}; };
        // 0xC0 and 0xC1 are left out: they could only start two-byte forms of values that fit in
        // one byte.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (i + 1 >= n) return ended();
            if (!is_cont(p[i + 1])) return bad(1);
            i += 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (i + 1 >= n) return ended();
            const uint8_t b1 = p[i + 1];
            // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above
            // 0x9F would encode a surrogate, U+D800 to U+DFFF.
            const bool second_ok = (b0 == 0xE0)   ? (b1 >= 0xA0 && b1 <= 0xBF)
                                   : (b0 == 0xED) ? (b1 >= 0x80 && b1 <= 0x9F)
                                                  : is_cont(b1);
            if (!second_ok) return bad(1);
            if (i + 2 >= n) return ended();
            // With E2 82 41 the first two bytes could have begun a character, so the length is 2.
            // With E2 82 at the end of the text the line above reports an incomplete sequence
            // instead.
            if (!is_cont(p[i + 2])) return bad(2);
            i += 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (i + 1 >= n) return ended();
            const uint8_t b1 = p[i + 1];
            // 0xF0 needs at least 0x90 to exclude overlong forms, and 0xF4 at most 0x8F to stay
            // within U+10FFFF.
            const bool second_ok = (b0 == 0xF0)   ? (b1 >= 0x90 && b1 <= 0xBF)
                                   : (b0 == 0xF4) ? (b1 >= 0x80 && b1 <= 0x8F)
                                                  : is_cont(b1);
            if (!second_ok) return bad(1);
            if (i + 2 >= n) return ended();
            if (!is_cont(p[i + 2])) return bad(2);
            if (i + 3 >= n) return ended();
            if (!is_cont(p[i + 3])) return bad(3);
            i += 4;
        } else {
            // A stray continuation byte, 0xC0, 0xC1, or 0xF5 and above: none of them can start a
            // character.
            return bad(1);
        }
    }
    return Utf8Check{};
}

bool Reader::varint_slow(uint64_t& out, IntType target) {
    if (p_ == end_) return fail(DecodeError::end_of_data(1));
    // Looked at but not consumed yet, so the length test below counts the prefix too.
    const uint8_t prefix = *p_;
    const bool is_signed = target == IntType::I32 || target == IntType::I64;
    const bool narrow = target == IntType::U32 || target == IntType::I32;
    size_t width = 0;
    switch (prefix) {
        case 251:
            width = 2;
            break;
        case 252:
            width = 4;
            break;
        case 253:
            // Refused before the length is looked at, so a 32-bit field reports the wrong type
            // even when the eight bytes are cut short.
            if (narrow)
                return fail(
                    DecodeError::invalid_integer_type(target, is_signed ? IntType::I64 : IntType::U64));
            width = 8;
            break;
        case 254:
            return fail(DecodeError::invalid_integer_type(target, is_signed ? IntType::I128 : IntType::U128));
        default:  // 255; 0 to 250 never get here
            return fail(DecodeError::invalid_integer_type(target, IntType::Reserved));
    }
    // The inline path has already taken complete 2- and 4-byte forms, so those widths arrive here
    // only when truncated. Prefix 252 with 3 bytes left in all needs 5, and 2 are reported
    // missing.
    if (remaining() < width + 1) return fail(DecodeError::end_of_data(width + 1 - remaining()));
    uint64_t v = 0;
    std::memcpy(&v, p_ + 1, width);
    p_ += width + 1;
    out = v;
    return true;
}

}  // namespace shared::proto
