#pragma once
// Scene instancing: a glTF scene spawned as an entity tree under a given entity, in one step, and the
// skinning data (joint entities and matrices) the renderer draws skinned meshes with.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "engine/assets/gltf.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/scene.hpp"
#include "engine/ecs/entity.hpp"

namespace engine::ecs {
class World;
}

namespace engine::assets {

// Put on an entity to get the scene spawned as its descendants once the scene is loaded. Replacing the
// handle replaces the instance; despawning the entity removes it with its descendants.
struct SceneRoot {
    Handle<Scene> scene;
};

// Added by the spawner to a SceneRoot entity once its scene is spawned.
struct SceneInstance {
    AssetId scene;
    std::vector<ecs::Entity> roots;  // the entities of the scene's root nodes
};

// One glTF primitive to draw: a child entity of the node entity that holds the mesh.
struct MeshPrimitive {
    Handle<Mesh> mesh;
    Handle<GltfMaterial> material;  // empty: the default material
    std::optional<std::uint32_t> material_index;
};

// On a skinned primitive's entity: the joint entities and the inverse bind matrix of each.
struct SkinnedMesh {
    std::vector<ecs::Entity> joints;
    std::vector<glm::mat4> inverse_bind_matrices;
};

// World-space joint matrices (joint global transform · inverse bind matrix) of a SkinnedMesh, refreshed
// every frame after transform propagation. A vertex's world position is the weighted sum of
// matrices[joint] · position; the mesh entity's own transform is not applied to skinned vertices.
struct JointMatrices {
    std::vector<glm::mat4> matrices;
};

// Steps that modules above the asset layer take on every spawned scene, right after its entities exist:
// `nodes[i]` is the entity of scene.nodes[i]. The animation plugin adds one that puts players on
// animated models, so that the asset layer needs nothing of the animation module.
struct SceneSpawnHooks {
    using Hook = void (*)(ecs::World& world, const Scene& scene, std::span<const ecs::Entity> nodes,
                          std::span<const ecs::Entity> roots);
    std::vector<Hook> hooks;

    // Adds `hook` once, however often a plugin is built.
    void add(Hook hook);
};

// Spawns `scene` under `parent` now and returns the entities of its root nodes. Every node becomes an
// entity with Name, Transform; mesh nodes get one child per primitive (MeshPrimitive, and SkinnedMesh
// when skinned); then each hook of SceneSpawnHooks (when the world has it) runs on the new entities.
std::vector<ecs::Entity> spawn_scene(ecs::World& world, ecs::Entity parent, const Scene& scene);

// Systems (added by AssetPlugin).
void spawn_scenes(ecs::World& world);            // instantiates loaded scenes of SceneRoot entities
void compute_joint_matrices(ecs::World& world);  // fills JointMatrices from the joints' GlobalTransform

}  // namespace engine::assets
