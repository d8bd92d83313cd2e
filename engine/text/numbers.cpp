/*
 * Turns decimal text into integers, with an empty optional for anything that is not exactly a
 * number in range. The 32-bit parsers take off a sign themselves, leave the digits to the 64-bit
 * parser and check the range before narrowing.
 */
#include "engine/text/numbers.hpp"

#include <charconv>

namespace engine::text {

std::optional<std::uint64_t> parse_digits(std::string_view s) {
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        // One sign is taken at most: "+-5" leaves "-5" and a lone "-" leaves nothing, and
        // parse_digits refuses both.
        s.remove_prefix(1);
    }
    const auto v = parse_digits(s);
    if (!v) return std::nullopt;
    if (negative) {
        // The negative side reaches one further: 2147483648 passes here and becomes INT32_MIN. The
        // negation runs in 64 bits because that value has no positive 32-bit form.
        if (*v > std::uint64_t(INT32_MAX) + 1) return std::nullopt;
        return std::int32_t(-std::int64_t(*v));
    }
    if (*v > std::uint64_t(INT32_MAX)) return std::nullopt;
    return std::int32_t(*v);
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto v = parse_digits(s);
    if (!v || *v > UINT32_MAX) return std::nullopt;
    return std::uint32_t(*v);
}

}  // namespace engine::text
