/*
 * Registers the asset server and orders its per-frame work: loads are applied first, so scenes
 * that have just finished can be spawned in the same frame.
 */
#include "engine/assets/plugin.hpp"

#include "engine/assets/instance.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/app.hpp"

namespace engine::assets {

void apply_loads(ecs::World& world) {
    if (auto* server = world.get_resource_mut<AssetServer>()) server->apply();
}

void AssetPlugin::build(ecs::App& app) {
    app.init_resource<AssetServer>(root, workers);
    app.add_systems(ecs::First, ECS_SYSTEM(apply_loads));
    app.add_systems(ecs::PreUpdate, ECS_SYSTEM(spawn_scenes));
    // Joint matrices read GlobalTransform, which is stale until propagation has run.
    app.add_systems(ecs::PostUpdate, ECS_SYSTEM(compute_joint_matrices), ecs::after("transform_propagate"));
}

}  // namespace engine::assets
