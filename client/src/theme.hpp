#pragma once
// Paths of the shared look: item icons.
#include <string>
#include <string_view>

namespace client::theme {

// "textures/items/{}.png", relative to the asset folder.
std::string item_icon_path(std::string_view key);

}  // namespace client::theme
