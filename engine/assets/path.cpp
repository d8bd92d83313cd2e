/*
 * Parses asset names into a normalised file and a label, refusing names that do not stay inside
 * the asset folder. Both public parsers end in normalise_file; they differ in whether a '#' splits
 * off a label.
 */
#include "engine/assets/path.hpp"

#include <vector>

namespace engine::assets {
namespace {

// The '/'-separated file with "." and ".." steps resolved; none when it is empty, absolute, or leaves
// the asset folder.
std::optional<std::string> normalise_file(std::string_view text) {
    if (text.empty() || text.front() == '/') return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The bound includes size() so that the last part is handled too. "a/./b/../c.png" pushes a
    // and b, pops b, pushes c.png and comes out as "a/c.png".
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            // Checked at each step, so "a/../../a/x" is refused although it would end up back in a
            // folder named a.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    // Names such as "." or "a/.." come down to the folder itself, which is no file.
    if (parts.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string_view AssetPath::extension() const {
    auto slash = file.rfind('/');
    auto dot = file.rfind('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return std::string_view(file).substr(dot + 1);
}

std::optional<AssetPath> parse_asset_path(std::string_view text) {
    std::string label;
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        label = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    return file_asset_path(text, std::move(label));
}

std::optional<AssetPath> file_asset_path(std::string_view file, std::string label) {
    auto normalised = normalise_file(file);
    if (!normalised) return std::nullopt;
    return AssetPath{std::move(*normalised), std::move(label)};
}

}  // namespace engine::assets
