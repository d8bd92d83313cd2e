/*
 * Converts between code points and UTF-8 bytes and steps through text by whole sequences. Decoding
 * is strict and carries the validity check, while the stepping functions look only at lead and
 * continuation bytes, so they make progress on malformed text too. Shortening builds on that
 * stepping and never decodes.
 */
#include "engine/text/utf8.hpp"

#include <algorithm>

namespace engine::text::utf8 {

namespace {

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

// The value is not checked, so the caller must pass a real code point, neither a surrogate nor
// above U+10FFFF. Each byte after the first carries six bits: U+20AC becomes E2 82 AC.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string encode(char32_t cp) {
    std::string s;
    append(s, cp);
    return s;
}

std::optional<Decoded> decode(std::string_view s, std::size_t i) {
    if (i >= s.size()) return std::nullopt;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return Decoded{b, 1};
    char32_t cp = 0;
    std::size_t len = 0;
    char32_t min = 0;  // smallest value of this length: anything below is an overlong form
    if ((b & 0xE0) == 0xC0) {
        cp = b & 0x1F;
        len = 2;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        cp = b & 0x0F;
        len = 3;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        cp = b & 0x07;
        len = 4;
        min = 0x10000;
    } else {
        return std::nullopt;
    }
    // Compares with the bytes that remain; i is below the size here, so the subtraction cannot
    // wrap.
    if (len > s.size() - i) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if (!is_continuation(c)) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    // C0 80 ends up here with cp 0, below the two-byte minimum of 0x80, and is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, len};
}

bool valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto d = decode(s, i);
        if (!d) return false;
        i += d->length;
    }
    return true;
}

std::size_t sequence_length(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(n, s.size() - i);
}

std::size_t previous(std::string_view s, std::size_t i) {
    if (i == 0) return 0;
    i = std::min(i, s.size());
    std::size_t start = i - 1;
    // Three steps back at most, since a sequence has at most four bytes; for a three-byte
    // character ending at i = 3 this goes 2, 1, 0.
    while (start > 0 && i - start < 4 && is_continuation(static_cast<unsigned char>(s[start])))
        --start;
    return start;
}

std::string shorten(std::string_view s, std::size_t max_points) {
    // Byte offset after each of the first max_points code points; one more step tells whether any is left.
    std::size_t keep = 0;  // end of the first max_points - 1 points
    std::size_t at = 0;
    for (std::size_t points = 0; at < s.size(); ++points) {
        if (points == max_points) {
            if (max_points == 0) return {};
            std::string out(s.substr(0, keep));
            out += "\u2026";
            return out;
        }
        // Remembers where the ellipsis would go, one point before the limit. With "abcd" and a
        // limit of 3, keep is 2 and the result is "ab…"; "abc" runs out first and is returned
        // whole.
        if (points + 1 == max_points) keep = at;
        at += sequence_length(s, at);
    }
    return std::string(s);
}

}  // namespace engine::text::utf8
