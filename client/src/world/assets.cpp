/*
 * Requests the world's models, clips and textures, and completes the materials as their images
 * arrive. init_world_assets fills WorldAssets in one go; its textured materials exist at once in
 * their plain colour, while their images wait in PendingTextures until bind_world_textures sets
 * them. Water takes its own path: each WaterMaterials item becomes a custom render material once
 * shader and image are there, and is then attached to its meshes. Both paths are meant to run
 * repeatedly and pick up whatever has become ready.
 */
#include "client/src/world/assets.hpp"

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "engine/assets/render_bridge.hpp"
#include "engine/assets/server.hpp"
#include "engine/render/render_plugin.hpp"

namespace client {

namespace ecs = engine::ecs;
namespace render = engine::render;
using engine::assets::AssetServer;

namespace {

// Model names by MobKind.
constexpr const char* kMobModels[12] = {"skeleton", "goblin",      "orc",        "ghoul",
                                        "troll",    "golem",       "banshee",    "shadowstalker",
                                        "minotaur", "deathknight", "frostgiant", "lich"};

std::string model_path(std::string_view name) {
    return fmt::format("models/{}.glb", name);
}

engine::assets::ImageSettings image_settings(bool repeat) {
    engine::assets::ImageSettings s;
    // Without `repeat` the default sampler settings stay in place.
    if (repeat) s.sampler = engine::assets::SamplerDescriptor::repeat();
    return s;
}

// A material that shows `image` once it has loaded: until then it waits in PendingTextures.
render::MaterialHandle add_textured(ecs::World& world, render::StandardMaterial m,
                                    std::optional<ImageHandle> image) {
    render::MaterialHandle id = world.resource_mut<render::StandardMaterials>().add(m);
    // With no usable image nothing is queued, and the material keeps its plain colour.
    if (image && image->valid())
        world.resource_mut<PendingTextures>().entries.emplace_back(id.id(), std::move(*image));
    return id;
}

}  // namespace

// Names are matched exactly, case included; any other class gets the warrior's body and clips.
HeroModel WorldAssets::hero_for(std::string_view class_) const {
    if (class_ == "Priest") return {body_priest, priest_clips};
    if (class_ == "Rogue") return {body_rogue, rogue_clips};
    return {body_warrior, warrior_clips};
}

SceneHandle WorldAssets::mob_scene_for(shared::proto::MobKind kind) const {
    const auto k = static_cast<uint32_t>(kind);
    // Kinds outside 1 to 11 fall back to model 0, the skeleton, which keeps the index inside the
    // twelve scenes.
    return k >= 1 && k <= 11 ? mob_scenes[k] : mob_scenes[0];
}

// True while the material still has an image queued; one made without an image is not listed at
// all.
bool PendingTextures::waits_for(render::MaterialId id) const {
    for (const auto& [m, image] : entries)
        if (m == id) return true;
    return false;
}

namespace init_world_assets {

render::MaterialHandle tex(ecs::World& world, std::string_view name, bool repeat) {
    // Stays empty without an asset server, which leaves a plain white material.
    std::optional<ImageHandle> image;
    if (const auto* server = world.get_resource<AssetServer>())
        image = server->load_image(fmt::format("textures/{}.png", name), image_settings(repeat));
    return add_textured(world,
                        {.base_color = render::Color::from_linear(1, 1, 1, 1), .perceptual_roughness = 1.0f},
                        std::move(image));
}

}  // namespace init_world_assets

namespace assets {

void init_world_assets(ecs::World& world) {
    // These stores must exist before the first material is made, because add_textured reaches them
    // through resource_mut.
    world.init_resource<PendingTextures>();
    world.init_resource<WaterMaterials>();
    world.init_resource<render::StandardMaterials>();
    // Without an asset folder (headless tests) every handle stays empty and the code-made materials
    // still exist, so the scene can be built.
    const AssetServer* server = world.get_resource<AssetServer>();
    const auto scene = [&](std::string_view name) {
        return server ? server->load_scene(model_path(name), 0) : SceneHandle{};
    };
    const auto clip = [&](std::string_view name, uint32_t i) {
        return server ? server->load_clip(model_path(name), i) : ClipHandle{};
    };
    const auto image = [&](std::string_view path, bool repeat) {
        return server ? std::optional(server->load_image(path, image_settings(repeat))) : std::nullopt;
    };
    WorldAssets a;

    auto water_image = image("textures/water.png", true);
    auto beach = image("textures/beach.png", false);
    // Ground 0 is made here, by tinting the beach image, and not in the loop over texture names
    // further down.
    a.terrain[0] = add_textured(
        world, {.base_color = render::Color::srgb(0.55f, 0.62f, 0.55f), .perceptual_roughness = 1.0f}, beach);
    // The item is added even without an image, so the water handle exists in a run with no asset
    // folder.
    a.water = world.resource_mut<WaterMaterials>().add(
        {{0.55f, 0.8f, 1.0f, 0.42f}, water_image.value_or(ImageHandle{})});
    a.seabed = world.resource_mut<render::StandardMaterials>().add(
        {.base_color = render::Color::srgb(0.16f, 0.32f, 0.42f), .perceptual_roughness = 1.0f});

    a.player = scene("player");
    a.body_warrior = scene("body_warrior");
    a.body_rogue = scene("body_rogue");
    a.body_priest = scene("body_priest");
    // Maps each slot of a clip array to a clip number in the model file: priest_clips[0] is clip 5
    // of models/body_priest.glb, priest_clips[1] is clip 0. A file exported with another clip
    // order needs new numbers here.
    constexpr uint32_t kHeroClips[6] = {5, 0, 2, 4, 1, 3};
    for (auto [name, clips] :
         {std::pair{"body_warrior", &a.warrior_clips}, std::pair{"body_rogue", &a.rogue_clips},
          std::pair{"body_priest", &a.priest_clips}})
        for (int i = 0; i < 6; ++i)
            (*clips)[i] = clip(name, kHeroClips[i]);
    // The order of the name table is the index mob_scene_for uses: kind 3 gives "ghoul".
    for (int k = 0; k < 12; ++k)
        a.mob_scenes[k] = scene(kMobModels[k]);
    a.vendor = scene("vendor");
    // The file name is also the key in vendor_models, so a lookup must use the same spelling.
    for (const char* name :
         {"vendor_cloth", "vendor_leather", "vendor_studded", "vendor_chain", "vendor_splint", "vendor_plate",
          "vendor_shield", "vendor_cloak", "vendor_weapons"})
        a.vendor_models.emplace(name, scene(name));
    a.campfire = scene("campfire");
    a.house_small = scene("house_small");
    a.chapel = scene("chapel");
    a.tavern = scene("tavern");
    a.brannowick = scene("brannowick");
    auto& materials = world.resource_mut<render::StandardMaterials>();
    // The 0.35 alpha works together with the blend mode to let the scene show through.
    a.ghost_valid = materials.add({.base_color = render::Color::srgb(0.2f, 0.9f, 0.3f, 0.35f),
                                   .perceptual_roughness = 1.0f,
                                   .alpha_mode = render::AlphaMode::Blend});
    a.ghost_invalid = materials.add({.base_color = render::Color::srgb(0.95f, 0.2f, 0.15f, 0.35f),
                                     .perceptual_roughness = 1.0f,
                                     .alpha_mode = render::AlphaMode::Blend});
    // Tree and rock are loaded as whole glTF files, not as scene 0 through the helper, so they
    // need their own server check.
    if (server) {
        a.tree = server->load_gltf("models/tree.glb");
        a.rock = server->load_gltf("models/rock.glb");
    }
    a.rogue = scene("rogue");
    a.priest = scene("priest");
    // The same mapping for the three monster clips: slot 0 is clip 2 of the file, slot 1 is clip 0
    // and slot 2 is clip 1.
    constexpr uint32_t kMobClips[3] = {2, 0, 1};
    for (int k = 0; k < 12; ++k)
        for (int i = 0; i < 3; ++i)
            a.mob_clips[k][i] = clip(kMobModels[k], kMobClips[i]);
    constexpr const char* kKindTextures[12] = {"",          "grass",    "path", "desert", "beach", "wood",
                                               "deadgrass", "darkmoss", "crag", "ash",    "snow",  "crypt"};
    // Starts at 1 because terrain[0] is already made. Only index 5, "wood", gets the repeating
    // sampler, so inserting a name before it would shift that choice.
    for (int k = 1; k < 12; ++k)
        a.terrain[k] = init_world_assets::tex(world, kKindTextures[k], k == 5);
    // Queued, so WorldAssets can be read only after the commands are applied, while the materials
    // above are in their stores already.
    world.commands().insert_resource(std::move(a));
}

void bind_world_textures(ecs::World& world) {
    auto* pending = world.get_resource<PendingTextures>();
    if (!pending || pending->entries.empty() || !world.get_resource<AssetServer>()) return;
    // Takes the list out of the resource, so no reference into it is held while the loop works on
    // the world.
    auto entries = std::exchange(world.resource_mut<PendingTextures>().entries, {});
    std::vector<std::pair<render::MaterialId, ImageHandle>> waiting;
    for (auto& [material, image] : entries) {
        const auto texture = engine::assets::render_image(world, image);
        if (!texture) {
            // Not ready yet: the pair is kept and asked for again on the next call.
            waiting.emplace_back(material, std::move(image));
            continue;
        }
        auto& materials = world.resource_mut<render::StandardMaterials>();
        // If the material no longer exists, its image is dropped and not queued again.
        if (render::StandardMaterial* m = materials.get_mut(material)) {
            m->base_color_texture = texture.id();
            // The material stores just the texture's id; the handle itself is handed to the store,
            // since the local one ends with this pass.
            materials.keep(material, texture);
        }
    }
    // Puts back what is still loading: of five entries with two images ready, three remain.
    world.resource_mut<PendingTextures>().entries = std::move(waiting);
}

}  // namespace assets

namespace water {

void prepare_water_materials(ecs::World& world) {
    auto* store = world.get_resource_mut<WaterMaterials>();
    // Equal counts mean each item has its prepared entry, which makes the usual frame cheap.
    // Entries are keyed by index, so items must keep their positions.
    if (!store || store->prepared.size() == store->items.size()) return;
    const auto shader = material_shader(world, world.resource_mut<WaterShader>(), "shaders/water.glsl");
    // All items share this shader, so none is prepared before it is available.
    if (!shader) return;
    for (uint32_t i = 0; i < store->items.size(); ++i) {
        // Lets one late image hold back only its own item, without adding the finished ones twice.
        if (store->prepared.contains(i)) continue;
        const WaterMaterial& m = store->items[i];
        // The image still loading (or never arriving): tried again next frame.
        const auto texture = engine::assets::render_image(world, m.texture);
        if (!texture) continue;
        render::CustomMaterial gpu{
            .shader = shader->id(), .texture = texture.id(), .alpha_mode = render::AlphaMode::Blend};
        // The colour goes over as raw bytes, so its memory layout must match the uniform in
        // shaders/water.glsl; a new field in WaterMaterial has no effect there unless it is copied
        // here too.
        gpu.uniform.resize(sizeof(m.color));
        std::memcpy(gpu.uniform.data(), &m.color, sizeof(m.color));
        store->prepared.emplace(
            i, world.resource_mut<render::CustomMaterials>().add(std::move(gpu), {*shader, texture}));
    }
}

void attach_water_materials(ecs::World& world) {
    attach_prepared_materials<WaterMaterials, MeshWaterMaterial>(world);
}

}  // namespace water

void WaterMaterialPlugin::build(ecs::App& app) {
    app.init_resource<WaterMaterials>();
    app.init_resource<WaterShader>();
    app.init_resource<render::Shaders>();
    app.init_resource<render::CustomMaterials>();
    // Chained so that a material prepared in this frame is there for the attach step of the same
    // frame.
    app.add_systems(ecs::Update, ecs::chain(ECS_SYSTEM(water::prepare_water_materials),
                                            ECS_SYSTEM(water::attach_water_materials)));
}

}  // namespace client
