/*
 * Turns loaded scenes into entity trees and keeps the matrices of their skinned meshes current.
 * spawn_scenes compares the scene id a SceneRoot asks for with the one its SceneInstance records,
 * removes the old tree when they differ and has spawn_scene build the new one.
 * compute_joint_matrices then works from the joint entities stored at spawn time, and needs their
 * global transforms to be propagated first.
 */
#include "engine/assets/instance.hpp"

#include <algorithm>

#include "engine/assets/server.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/world.hpp"

namespace engine::assets {

void SceneSpawnHooks::add(Hook hook) {
    // Hooks are compared by function address, so adding the same function again leaves the list
    // and its order as they were.
    if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

std::vector<ecs::Entity> spawn_scene(ecs::World& world, ecs::Entity parent, const Scene& scene) {
    std::vector<ecs::Entity> entities(scene.nodes.size());
    // Parents come before their children in the node list, so one pass links everything.
    std::vector<ecs::Entity> parent_of(scene.nodes.size(), parent);
    for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
        const SceneNode& n = scene.nodes[i];
        ecs::Transform t;
        t.translation = n.transform.translation;
        t.rotation = n.transform.rotation;
        t.scale = n.transform.scale;
        ecs::Entity e = world.spawn(ecs::Name{n.name}, t);
        // A node that no earlier node listed as a child still has `parent` here. If node 0 lists
        // children 1 and 2, both slots are overwritten before the loop reaches them.
        world.set_parent(e, parent_of[i]);
        entities[i] = e;
        for (std::uint32_t c : n.children)
            parent_of[c] = e;
    }
    // A second pass, because a skin may name joints that come later in the node list than the
    // mesh; `entities` has to be complete before they are looked up.
    for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
        const SceneNode& n = scene.nodes[i];
        for (std::size_t k = 0; k < n.primitives.size(); ++k) {
            const GltfPrimitive& p = n.primitives[k];
            ecs::Entity e =
                world.spawn(ecs::Transform{}, MeshPrimitive{p.mesh, p.material, p.material_index});
            world.set_parent(e, entities[i]);
            if (n.skin) {
                const SceneSkin& s = scene.skins[*n.skin];
                SkinnedMesh skinned;
                for (std::uint32_t j : s.joints)
                    skinned.joints.push_back(entities[j]);
                skinned.inverse_bind_matrices = s.inverse_bind_matrices;
                // The matrices start out empty; compute_joint_matrices sizes them to the joint
                // count.
                world.insert(e, std::move(skinned), JointMatrices{});
            }
        }
    }
    std::vector<ecs::Entity> roots;
    for (std::uint32_t r : scene.roots)
        roots.push_back(entities[r]);
    if (const auto* spawn_hooks = world.get_resource<SceneSpawnHooks>()) {
        // Copied: a hook may add resources or hooks while the list is walked.
        const std::vector<SceneSpawnHooks::Hook> hooks = spawn_hooks->hooks;
        for (SceneSpawnHooks::Hook hook : hooks)
            hook(world, scene, entities, roots);
    }
    return roots;
}

void spawn_scenes(ecs::World& world) {
    auto* server = world.get_resource<AssetServer>();
    if (!server) return;
    struct Work {
        ecs::Entity entity;
        const Scene* scene;
        AssetId id;
        std::vector<ecs::Entity> old_roots;
    };
    // Gathered first and carried out afterwards, since spawning, despawning and inserting would
    // change the world under the running query.
    std::vector<Work> work;
    for (auto [e, root, instance] : world.query<const SceneRoot&, ecs::Opt<const SceneInstance&>>()) {
        if (instance && instance->scene == root.scene.id()) continue;
        const Scene* scene = server->get(root.scene);
        if (!scene && !instance) continue;  // not loaded yet: looked at again next frame
        work.push_back({e, scene, root.scene.id(), instance ? instance->roots : std::vector<ecs::Entity>{}});
    }
    for (Work& w : work) {
        for (ecs::Entity old : w.old_roots)
            world.despawn(old);
        // The handle was changed to a scene that is not loaded. The old tree is gone and the
        // record goes too, so the entity counts as not yet spawned until the new scene arrives.
        if (!w.scene) {
            world.remove<SceneInstance>(w.entity);
            continue;
        }
        auto roots = spawn_scene(world, w.entity, *w.scene);
        world.insert(w.entity, SceneInstance{w.id, std::move(roots)});
    }
}

void compute_joint_matrices(ecs::World& world) {
    for (auto [e, skin, out] : world.query<const SkinnedMesh&, JointMatrices&>()) {
        JointMatrices& jm = out.mut();
        jm.matrices.resize(skin.joints.size());
        for (std::size_t i = 0; i < skin.joints.size(); ++i) {
            const auto* g = world.get<ecs::GlobalTransform>(skin.joints[i]);
            // A joint despawned on its own leaves its bind pose rather than collapsing the mesh.
            glm::mat4 joint = g ? g->matrix : glm::inverse(skin.inverse_bind_matrices[i]);
            // For a missing joint the product is the identity, up to rounding, so vertices bound
            // to it alone stay at their stored positions.
            jm.matrices[i] = joint * skin.inverse_bind_matrices[i];
        }
    }
}

}  // namespace engine::assets
