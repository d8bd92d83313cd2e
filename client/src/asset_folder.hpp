#pragma once
// The client's own asset folder: one search, used by start-up for the asset loader and the fonts, and by
// the model browser for the models it lists.
#include <filesystem>
#include <optional>
#include <vector>

namespace client {

// Where the asset folder is looked for, in order: exe_dir/assets, exe_dir/../../client/assets,
// client/assets, assets.
std::vector<std::filesystem::path> asset_dir_candidates(const std::filesystem::path& exe_dir);
// The first candidate holding "models"; none when no candidate does.
std::optional<std::filesystem::path> locate_asset_dir(const std::filesystem::path& exe_dir);
// The first candidate holding "models", else "assets".
std::filesystem::path find_asset_dir(const std::filesystem::path& exe_dir);

}  // namespace client
