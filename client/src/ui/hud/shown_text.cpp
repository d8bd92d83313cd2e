#include "client/src/ui/hud/shown_text.hpp"

#include "engine/text/utf8.hpp"

namespace client::hud {

std::string bounded(std::string_view text, size_t max_chars) {
    namespace utf8 = engine::text::utf8;
    if (max_chars == 0) return {};
    size_t end = 0;
    size_t chars = 0;
    // Where the text stands after max_chars - 1 characters: the cut keeps those and adds the ellipsis.
    size_t keep = 0;
    while (end < text.size()) {
        if (chars == max_chars - 1) keep = end;
        if (chars == max_chars) return std::string(text.substr(0, keep)) + "\u2026";
        end += utf8::sequence_length(text, end);
        ++chars;
    }
    return std::string(text);
}

}  // namespace client::hud
