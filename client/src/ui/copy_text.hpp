#pragma once
// Texts the developer tools put on the clipboard, shaped for pasting straight into the grip tables of
// client/src/world/grips.cpp: one writer for all of them, so a pasted fragment always parses the same.
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <glm/vec3.hpp>

namespace client::copy_text {

// Three decimals, a minus sign only when negative; negative zero keeps its sign ("-0.000"), no plus.
inline std::string number(float v) {
    return fmt::format("{:.3f}", double(v));
}

// "[x, y, z]".
inline std::string vec3(glm::vec3 v) {
    return fmt::format("[{}, {}, {}]", number(v.x), number(v.y), number(v.z));
}

// A quoted literal; quotes and backslashes are escaped so that any name stays one literal.
inline std::string literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace client::copy_text
