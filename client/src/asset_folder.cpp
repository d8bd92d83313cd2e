/*
 * Probes the disk afresh on each call; the last two candidates are relative, so the result depends
 * on the working directory.
 */
#include "client/src/asset_folder.hpp"

namespace client {
namespace fs = std::filesystem;

std::vector<fs::path> asset_dir_candidates(const fs::path& exe_dir) {
    return {exe_dir / "assets", exe_dir / "../../client/assets", "client/assets", "assets"};
}

std::optional<fs::path> locate_asset_dir(const fs::path& exe_dir) {
    for (const fs::path& c : asset_dir_candidates(exe_dir)) {
        // With an error code, a candidate that cannot be read is skipped instead of throwing.
        std::error_code ec;
        (void)fs::status(c / "models", ec);
        if (!ec && fs::exists(c / "models", ec)) return c;
    }
    return std::nullopt;
}

fs::path find_asset_dir(const fs::path& exe_dir) {
    return locate_asset_dir(exe_dir).value_or("assets");
}

}  // namespace client
