#pragma once
// UTF-8: encoding, strict decoding, and stepping over code points in text that may be malformed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine::text::utf8 {

// Appends the code point's UTF-8 bytes.
void append(std::string& out, char32_t cp);
std::string encode(char32_t cp);

struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;  // bytes, 1 to 4
};

// The code point whose bytes start at `i`; none when they are not one well-formed sequence (overlong
// forms, surrogates and values past U+10FFFF included) or `i` is past the end.
std::optional<Decoded> decode(std::string_view s, std::size_t i);

// True when the whole text is well-formed UTF-8.
bool valid(std::string_view s);

// Bytes from `i` to the next code point, by the lead byte alone: a malformed or cut sequence keeps
// together what its lead byte claims, a stray continuation byte stands alone. 0 at the end.
std::size_t sequence_length(std::string_view s, std::size_t i);

// Start of the code point that ends right before byte `i`: back over at most three continuation bytes.
// 0 when `i` is 0.
std::size_t previous(std::string_view s, std::size_t i);

// The text cut to at most `max_points` code points for display: when it is longer, the first
// max_points - 1 of them and "…" (U+2026). Cuts only between sequences (as sequence_length steps), and
// reads no further than the cut.
std::string shorten(std::string_view s, std::size_t max_points);

}  // namespace engine::text::utf8
