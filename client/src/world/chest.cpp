/*
 * Builds the trade chest from a table of boxes when the game is entered. A root entity carries the
 * identity and the position, and each table row becomes two children of it: the coloured box and a
 * slightly larger black hull. The hulls share one material that culls front faces, which turns
 * them into outlines.
 */
#include "client/src/world/chest.hpp"

#include <array>

#include "client/src/world/entities.hpp"
#include "client/src/world/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "shared/src/map.hpp"

namespace client::chest {

namespace ecs = engine::ecs;
namespace render = engine::render;

namespace {

// Offset and full edge lengths are in the root's space; the colour is sRGB, converted when the box
// is made.
struct Part {
    glm::vec3 offset, size, colour;
};

constexpr glm::vec3 kDarkWood{0.3f, 0.18f, 0.07f};
constexpr glm::vec3 kGold{0.85f, 0.62f, 0.16f};

// The y offsets are box centres above the ground: the feet, at 0.05 with height 0.1, stand exactly
// on it. The lock plate's z of 0.28 makes +z the front.
constexpr std::array<Part, 11> kParts{{
    {{-0.3f, 0.05f, -0.19f}, {0.1f, 0.1f, 0.1f}, kDarkWood},  // feet
    {{0.3f, 0.05f, -0.19f}, {0.1f, 0.1f, 0.1f}, kDarkWood},
    {{-0.3f, 0.05f, 0.19f}, {0.1f, 0.1f, 0.1f}, kDarkWood},
    {{0.3f, 0.05f, 0.19f}, {0.1f, 0.1f, 0.1f}, kDarkWood},
    {{0.0f, 0.32f, 0.0f}, {0.8f, 0.42f, 0.5f}, {0.44f, 0.28f, 0.12f}},   // body
    {{0.0f, 0.53f, 0.0f}, {0.82f, 0.05f, 0.52f}, {0.16f, 0.1f, 0.05f}},  // rim band
    {{0.0f, 0.62f, 0.0f}, {0.84f, 0.14f, 0.54f}, kDarkWood},             // lid
    {{0.0f, 0.72f, 0.0f}, {0.6f, 0.1f, 0.4f}, kDarkWood},                // lid top
    {{-0.26f, 0.42f, 0.0f}, {0.07f, 0.62f, 0.54f}, kGold},               // side bands
    {{0.26f, 0.42f, 0.0f}, {0.07f, 0.62f, 0.54f}, kGold},
    {{0.0f, 0.5f, 0.28f}, {0.12f, 0.16f, 0.06f}, kGold},  // lock plate
}};

}  // namespace

void part(ecs::Commands& cmd, ecs::Entity root, render::Meshes& meshes, render::StandardMaterials& materials,
          const render::MaterialHandle& outline, glm::vec3 offset, glm::vec3 size, render::Color colour) {
    const render::MeshHandle box = meshes.add(render::make_cuboid(size / 2.0f));
    const render::MaterialHandle mat = materials.add({.base_color = colour, .perceptual_roughness = 0.9f});
    cmd.entity(root).spawn_child(render::Mesh3d{box}, render::MeshMaterial3d{mat},
                                 ecs::Transform::from_translation(offset), ecs::Visibility::Inherited);
    // The rim grows with the box: the 0.8 wide body gets 0.028 on each side, the 0.06 deep lock
    // plate about 0.002.
    const render::MeshHandle hull = meshes.add(render::make_cuboid(size * kHullScale / 2.0f));
    cmd.entity(root).spawn_child(render::Mesh3d{hull}, render::MeshMaterial3d{outline},
                                 ecs::Transform::from_translation(offset), ecs::Visibility::Inherited);
}

void spawn_chest(ecs::World& world) {
    const float h = shared::map::ground_height(kChestX, kChestZ);
    auto& meshes = world.resource_mut<render::Meshes>();
    auto& materials = world.resource_mut<render::StandardMaterials>();
    // Culling the front faces leaves the hull's far inner sides, which the box covers except
    // around its edge. With normal culling the hull would hide the box.
    const render::MaterialHandle outline =
        materials.add({.base_color = render::Color::from_linear(0, 0, 0, 1),
                       .unlit = true,
                       .cull_mode = render::CullMode::Front});
    auto& cmd = world.commands();
    const glm::vec3 at{kChestX, h, kChestZ};
    // The root has no YawTarget on purpose to be relied on: sync_entities collects only entities
    // that have one, and would otherwise despawn the chest as absent from the snapshot.
    const ecs::Entity root = cmd.spawn(EntityId{EntityId::TradeChest{}}, RenderTarget{at}, GameEntity{},
                                       ecs::Visibility::Inherited, ecs::Transform::from_translation(at));
    for (const Part& p : kParts)
        part(cmd, root, meshes, materials, outline, p.offset, p.size,
             render::Color::srgb(p.colour.r, p.colour.g, p.colour.b));
}

}  // namespace client::chest
