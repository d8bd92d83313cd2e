#pragma once
// Animation in the ECS: players sample their running clips and write the Transform of each target node.

#include <span>

#include "engine/anim/graph.hpp"
#include "engine/assets/handle.hpp"
#include "engine/ecs/entity.hpp"

namespace engine::ecs {
class App;
class World;
}  // namespace engine::ecs

namespace engine::assets {
struct Scene;
}

namespace engine::anim {

// On an animation player's entity: the graph whose nodes the player starts. The graph is an asset of the
// AssetServer (`server.add(graph)`).
struct AnimationGraphHandle {
    assets::Handle<AnimationGraph> graph;
};

// PostUpdate, before transform propagation: advances every player by the frame time and writes the
// blended pose into the Transforms of its targets (entities with AnimationPlayer, AnimationGraphHandle
// and AnimationTargets).
void animate_players(ecs::World& world);

// A scene-spawn step (assets::SceneSpawnHooks, added by the plugin): a scene of a file with clips gets an
// AnimationPlayer and AnimationTargets (its node entities by their index in the file) on each root.
void add_players(ecs::World& world, const assets::Scene& scene, std::span<const ecs::Entity> nodes,
                 std::span<const ecs::Entity> roots);

struct AnimationPlugin {
    void build(ecs::App& app);
};

}  // namespace engine::anim
