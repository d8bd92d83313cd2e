#pragma once
// The system clipboard (text only). Without a window system the text is kept in the process, so
// headless runs still see what was copied.
#include <optional>
#include <string>
#include <string_view>

namespace engine::platform {

struct [[nodiscard]] ClipboardResult {
    bool ok = true;
    std::string error;  // why the text could not be set
};

class Clipboard {
public:
    ClipboardResult set_text(std::string_view text);
    std::optional<std::string> get_text() const;

private:
    std::string local_;
    bool has_local_ = false;
};

}  // namespace engine::platform
