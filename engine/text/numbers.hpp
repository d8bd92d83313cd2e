#pragma once
// Whole numbers written as decimal digits only: no spaces, no base prefix, no exponent.
#include <cstdint>
#include <optional>
#include <string_view>

namespace engine::text {

// One or more ASCII digits and nothing else; none when the value does not fit 64 bits.
std::optional<std::uint64_t> parse_digits(std::string_view s);

// An optional sign ("+" or "-"), then digits only, within 32 bits.
std::optional<std::int32_t> parse_i32(std::string_view s);
// An optional "+", then digits only, within 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view s);

}  // namespace engine::text
