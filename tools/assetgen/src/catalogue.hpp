#pragma once
// The list of generated files: each entry knows its path below the asset folder and how to make its bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace assetgen {

struct AssetJob {
    std::string path;  // relative to the asset folder, e.g. "models/orc.glb"
    std::function<std::vector<uint8_t>()> make;
};

void add_character_models(std::vector<AssetJob>& jobs);  // heroes, class models, monsters, NPCs
void add_world_models(std::vector<AssetJob>& jobs);      // buildings, props, camp fire
void add_item_models(std::vector<AssetJob>& jobs);       // one per equippable catalogue item
void add_textures(std::vector<AssetJob>& jobs);          // terrain, water and GUI images
void add_icons(std::vector<AssetJob>& jobs);             // item, coin and buff icons

std::vector<AssetJob> all_jobs();

// Writes every file below `dir`; returns the number of files written or -1 with a message in `error`.
int generate_all(const std::string& dir, std::string& error);

}  // namespace assetgen
