/*
 * Turns item keys into icon paths without touching the disk.
 */
#include "client/src/theme.hpp"

#include <fmt/format.h>

namespace client::theme {

std::string item_icon_path(std::string_view key) {
    // An empty key gives "textures/items/.png".
    return fmt::format("textures/items/{}.png", key);
}

}  // namespace client::theme
