#pragma once
// AssetPlugin: the AssetServer as a resource, finished loads applied at the start of every frame, scene
// instancing and joint matrices.

#include <filesystem>

namespace engine::ecs {
class App;
class World;
}  // namespace engine::ecs

namespace engine::assets {

struct AssetPlugin {
    std::filesystem::path root = "assets";  // the asset folder
    unsigned workers = 0;                   // loader threads; 0 picks a small pool

    void build(ecs::App& app);
};

// First schedule: moves finished loads into their stores and frees dropped assets.
void apply_loads(ecs::World& world);

}  // namespace engine::assets
