#pragma once
// Handles of every model, clip and material of the world scene, requested once at start-up; and the
// water material.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "client/src/world/shader_material.hpp"
#include "engine/anim/clip.hpp"
#include "engine/assets/gltf.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/assets/scene.hpp"
#include "engine/assets/shader.hpp"
#include "engine/ecs/app.hpp"
#include "engine/render/assets.hpp"
#include "shared/src/proto/records.hpp"

namespace client {

using SceneHandle = engine::assets::Handle<engine::assets::Scene>;
using ClipHandle = engine::assets::Handle<engine::anim::AnimationClip>;
using GltfHandle = engine::assets::Handle<engine::assets::Gltf>;
using ImageHandle = engine::assets::Handle<engine::assets::Image>;

// The sea's material: a tint and a tiling texture, drawn blended with "shaders/water.glsl".
struct WaterMaterial {
    glm::vec4 color{1.0f};
    ImageHandle texture;
};

// The water-material store. A material becomes drawable once its image and shader have reached the
// renderer; `prepared` then holds the renderer's material for it.
struct WaterMaterials {
    std::vector<WaterMaterial> items;
    std::map<uint32_t, engine::render::MaterialHandle> prepared;

    uint32_t add(WaterMaterial m) {
        items.push_back(std::move(m));
        return uint32_t(items.size() - 1);
    }
};

// On an entity drawn with a water material (index into WaterMaterials).
struct MeshWaterMaterial {
    uint32_t material = 0;
};

// Marks the one water entity.
struct WaterSurface {};

struct HeroModel {
    SceneHandle scene;
    std::array<ClipHandle, 6> clips;
};

struct WorldAssets {
    SceneHandle player;
    SceneHandle body_warrior, body_rogue, body_priest;
    // walk, attack, idle, seated, two-handed attack, two-handed idle: positional on purpose, the order
    // kHeroClips maps onto the files' clip numbers and AnimClips is filled in
    std::array<ClipHandle, 6> warrior_clips, rogue_clips, priest_clips;
    std::array<SceneHandle, 12> mob_scenes;  // by MobKind
    SceneHandle vendor;
    SceneHandle campfire;
    SceneHandle house_small, chapel, tavern;
    SceneHandle brannowick;
    engine::render::MaterialHandle ghost_valid, ghost_invalid;
    GltfHandle tree, rock;
    SceneHandle rogue, priest;
    std::array<std::array<ClipHandle, 3>, 12> mob_clips;     // walk, attack, idle (positional); by MobKind
    std::array<engine::render::MaterialHandle, 12> terrain;  // by TileKind
    uint32_t water = 0;                                      // in WaterMaterials
    engine::render::MaterialHandle seabed;
    std::map<std::string, SceneHandle> vendor_models;

    // "Priest" and "Rogue" (exact case) get their own body; anything else the warrior's.
    HeroModel hero_for(std::string_view class_) const;
    // Kinds 1..11 get their own model; 0 and unknown values the skeleton.
    SceneHandle mob_scene_for(shared::proto::MobKind kind) const;
};

// Standard materials whose texture is still loading: the texture is set once the image is ready, and
// until then the material counts as not loaded (the toon swap waits for it).
struct PendingTextures {
    std::vector<std::pair<engine::render::MaterialId, ImageHandle>> entries;
    bool waits_for(engine::render::MaterialId id) const;
};

// The water shader file on its way to the renderer.
struct WaterShader : MaterialShader {};

// Registers the water material with the renderer: its store, and the systems that prepare it and hand
// it to the entities that use it.
struct WaterMaterialPlugin {
    void build(engine::ecs::App& app);
};

namespace assets {

// Start-up: requests every world asset and builds the materials made in code.
void init_world_assets(engine::ecs::World& world);
// Every frame: puts loaded images into the materials that wait for them.
void bind_world_textures(engine::ecs::World& world);

}  // namespace assets

namespace init_world_assets {
// A lit, rough, white material showing "textures/{name}.png".
engine::render::MaterialHandle tex(engine::ecs::World& world, std::string_view name, bool repeat);
}  // namespace init_world_assets

namespace water {

// Every frame: water materials whose image and shader are ready get their renderer material.
void prepare_water_materials(engine::ecs::World& world);
// Every frame: entities with a prepared water material get the renderer's material component.
void attach_water_materials(engine::ecs::World& world);

}  // namespace water
}  // namespace client
