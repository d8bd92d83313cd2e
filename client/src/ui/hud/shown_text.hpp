#pragma once
// Text from the server is bounded where the HUD shows it.
#include <cstddef>
#include <string>
#include <string_view>

namespace client::hud {

// The text cut to at most `max_chars` characters, the last of them "…" when it was cut. A cut never
// falls inside a UTF-8 sequence; malformed bytes count as characters of their own.
std::string bounded(std::string_view text, size_t max_chars);

}  // namespace client::hud
