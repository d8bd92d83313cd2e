#pragma once
// Asset paths: relative to the asset folder, with an optional "#Label" naming a part of a file.

#include <optional>
#include <string>
#include <string_view>

namespace engine::assets {

struct AssetPath {
    std::string file;   // normalised, '/'-separated, relative to the asset folder
    std::string label;  // empty for the file's main asset

    // "file" or "file#label"
    std::string full() const { return label.empty() ? file : file + "#" + label; }
    std::string_view extension() const;  // lower-case text after the last '.', without it
};

// Splits off the label and normalises the file part. Fails (nullopt) for empty and absolute paths and for
// paths whose ".." steps would leave the asset folder: names can come from the network.
std::optional<AssetPath> parse_asset_path(std::string_view text);

// A file named as a whole, with the part `label`: a "#" in `file` belongs to the file's name. Normalised
// and refused like parse_asset_path. For names the program made itself (a folder listing, say).
std::optional<AssetPath> file_asset_path(std::string_view file, std::string label = {});

}  // namespace engine::assets
