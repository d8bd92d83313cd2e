#pragma once
// Bytes written as hex pairs, spaces between them ignored: "0C 02 68 69".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shared::test {

inline std::vector<uint8_t> hex(std::string_view s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

}  // namespace shared::test
