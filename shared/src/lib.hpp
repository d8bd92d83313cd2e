#pragma once
// Library root: the version texts of the client and of the shared rules.
#include <string_view>

namespace shared {

inline constexpr std::string_view kClientVersion = "0.0.123";
inline constexpr std::string_view kSharedVersion = "0.0.57";

// "0.0.123" -> "123"; any text not starting with "0.0." comes back unchanged. A view of the same text.
constexpr std::string_view build_num(std::string_view version) {
    constexpr std::string_view prefix = "0.0.";
    if (version.size() >= prefix.size() && version.substr(0, prefix.size()) == prefix) {
        return version.substr(prefix.size());
    }
    return version;
}

}  // namespace shared
