/*
 * Plays keyframe animation on ECS entities. When an animated scene is spawned, the hook puts a
 * player and a table from document node to entity on each root. Each frame, the system advances
 * the players that have something playing, blends their clips into poses and writes these through
 * the table. Playback also needs an AnimationGraphHandle on the same entity, which the hook does
 * not add.
 */
#include "engine/anim/systems.hpp"

#include <algorithm>

#include "engine/anim/player.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/scene.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/app.hpp"
#include "engine/ecs/transform.hpp"

namespace engine::anim {

void animate_players(ecs::World& world) {
    const auto* server = world.get_resource<assets::AssetServer>();
    if (!server) return;
    const float dt = world.resource<ecs::Time>().delta_secs();
    auto clip_of = [&](const assets::Handle<AnimationClip>& h) { return server->get(h); };
    PoseBlender& blender = world.local<PoseBlender>();
    for (auto [e, player, graph_handle, targets] :
         world.query<AnimationPlayer&, const AnimationGraphHandle&, const AnimationTargets&>()) {
        if (player->playing().empty()) continue;
        const AnimationGraph* graph = server->get(graph_handle.graph);
        if (!graph) continue;
        AnimationPlayer& p = player.mut();
        // A node without a clip, or whose clip the server does not return, counts as zero seconds
        // long.
        p.advance(dt, [&](AnimationNodeIndex n) {
            const AnimationGraphNode* node = graph->node(n);
            const AnimationClip* clip = node && node->clip ? server->get(node->clip) : nullptr;
            return clip ? clip->duration : 0.0f;
        });
        // One blender serves all players in the loop, so the previous player's poses must go
        // first.
        blender.clear();
        blender.add_player(p, *graph, clip_of);
        blender.for_each([&](const PoseBlender::Pose& pose) {
            auto t = world.get_mut<ecs::Transform>(targets.get(pose.node));
            if (!t) return;
            // Starts from the current value, so parts that the pose leaves unset keep it.
            ecs::Transform next = *t;
            if (pose.translation) next.translation = *pose.translation;
            if (pose.rotation) next.rotation = *pose.rotation;
            if (pose.scale) next.scale = *pose.scale;
            t.set_if_neq(next);
        });
    }
}

void add_players(ecs::World& world, const assets::Scene& scene, std::span<const ecs::Entity> nodes,
                 std::span<const ecs::Entity> roots) {
    if (!scene.animated) return;
    std::uint32_t max_index = 0;
    for (const assets::SceneNode& n : scene.nodes)
        max_index = std::max(max_index, n.document_index);
    AnimationTargets targets;
    // Document indices may have gaps: nodes 0, 2 and 5 need six slots, of which 1, 3 and 4 stay
    // null.
    targets.by_node.assign(max_index + 1, ecs::Entity::null());
    for (std::size_t i = 0; i < scene.nodes.size(); ++i)
        targets.by_node[scene.nodes[i].document_index] = nodes[i];
    for (ecs::Entity r : roots)
        world.insert(r, AnimationPlayer{}, targets);
}

void AnimationPlugin::build(ecs::App& app) {
    app.init_resource<assets::SceneSpawnHooks>();
    app.world().resource_mut<assets::SceneSpawnHooks>().add(&add_players);
    app.add_systems(ecs::PostUpdate, ECS_SYSTEM(animate_players), ecs::before("transform_propagate"));
}

}  // namespace engine::anim
