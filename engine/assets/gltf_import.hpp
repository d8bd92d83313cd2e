#pragma once
// glTF import on a loader thread: parses a .glb or .gltf file and hands every part to the load context.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "engine/assets/server.hpp"

namespace engine::assets {

// Returns an error text, empty on success. `base_dir` resolves external buffers and images.
std::string import_gltf(LoadContext& ctx, std::span<const std::uint8_t> bytes, bool binary,
                        const std::filesystem::path& base_dir);

}  // namespace engine::assets
