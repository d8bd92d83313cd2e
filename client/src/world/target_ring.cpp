/*
 * Draws one ring on the ground that follows the current target. On entering the game a hidden root
 * with a disc and a band is spawned, and their two material ids go into RingMats; in each game
 * frame the update turns CurrentTarget into a ground point, moves the root there, shows it and
 * recolours both materials. A target that gives no finite point hides the root, which hides both
 * children with it. The ring is a GameEntity, so leaving the game removes it and the next visit
 * spawns a new one.
 */
#include "client/src/world/target_ring.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "client/src/state.hpp"
#include "client/src/world/entities.hpp"
#include "client/src/world/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/text/numbers.hpp"
#include "shared/src/map.hpp"

namespace client {

namespace ecs = engine::ecs;
namespace render = engine::render;
using engine::text::parse_i32;
using engine::text::parse_u32;
using shared::proto::TargetType;

namespace target_ring {

namespace {

constexpr int kSegments = 48;
// The disc's rim and the band's inner edge share this radius and the same step angles, so the two
// meshes meet without a gap or an overlap.
constexpr float kInner = 0.91f;
constexpr float kOuter = 1.05f;
constexpr float kFillAlpha = 0.4f;
constexpr float kEdgeAlpha = 1.0f;

// Runs from 0 to a full turn: i = 12 gives a quarter turn, i = 48 the starting direction again.
float step_angle(int i) {
    return float(i) / float(kSegments) * 2.0f * std::numbers::pi_v<float>;
}

render::StandardMaterial ring_material(glm::vec3 c, float alpha) {
    return {.base_color = render::Color::srgb(c.r, c.g, c.b, alpha),
            .alpha_mode = render::AlphaMode::Blend,
            .unlit = true,
            .cull_mode = render::CullMode::None};
}

// Scans for the entity and takes its RenderTarget, not its Transform; an id that no entity carries
// gives none, which hides the ring.
std::optional<glm::vec2> entity_point(ecs::World& world, const EntityId& wanted) {
    for (auto [e, id, target] : world.query<const EntityId&, const RenderTarget&>())
        if (id == wanted) return glm::vec2{target.value.x, target.value.z};
    return std::nullopt;
}

}  // namespace

glm::vec3 ring_color(TargetType kind) {
    switch (kind) {
        case TargetType::Node:
            return {0.3f, 0.9f, 0.3f};
        case TargetType::Corpse:
            return {1.0f, 0.78f, 0.2f};
        case TargetType::Player:
        case TargetType::Npc:
            return {0.3f, 0.55f, 1.0f};
        // Mobs land here too, so the ring starts out red.
        default:
            return {1.0f, 0.22f, 0.12f};
    }
}

render::MeshData disc_mesh() {
    render::MeshData m;
    m.positions.push_back({0, 0, 0});
    for (int i = 0; i <= kSegments; ++i)
        m.positions.push_back({kInner * std::cos(step_angle(i)), 0, kInner * std::sin(step_angle(i))});
    m.normals.assign(m.positions.size(), {0, 1, 0});
    // Vertex 0 is the centre and 1 to 49 the rim, the last repeating the first position to close
    // the circle; j + 1 before j makes the triangles face up.
    for (uint32_t j = 1; j <= kSegments; ++j)
        m.indices.insert(m.indices.end(), {0, j + 1, j});
    return m;
}

render::MeshData band_mesh() {
    render::MeshData m;
    for (int i = 0; i <= kSegments; ++i) {
        const float c = std::cos(step_angle(i)), s = std::sin(step_angle(i));
        // Inner before outer in each pair: strip_indices gets only the segment count, so its
        // indices depend on this order.
        m.positions.push_back({kInner * c, 0, kInner * s});
        m.positions.push_back({kOuter * c, 0, kOuter * s});
    }
    m.normals.assign(m.positions.size(), {0, 1, 0});
    m.indices = render::strip_indices(kSegments);
    return m;
}

void spawn_target_ring(ecs::World& world) {
    const glm::vec3 start = ring_color(TargetType::Mob);
    auto& materials = world.resource_mut<render::StandardMaterials>();
    const render::MaterialHandle fill = materials.add(ring_material(start, kFillAlpha));
    const render::MaterialHandle edge = materials.add(ring_material(start, kEdgeAlpha));
    world.insert_resource(RingMats{.edge = edge.id(), .fill = fill.id()});  // the ring's entities own them

    auto& meshes = world.resource_mut<render::Meshes>();
    const render::MeshHandle disc = meshes.add(disc_mesh());
    const render::MeshHandle band = meshes.add(band_mesh());
    auto& cmd = world.commands();
    auto root = cmd.entity(cmd.spawn(GameEntity{}, TargetRing{}, ecs::Transform{}, ecs::Visibility::Hidden));
    root.spawn_child(render::Mesh3d{disc}, render::MeshMaterial3d{fill}, render::NotShadowCaster{},
                     ecs::Transform{}, ecs::Visibility::Inherited);
    root.spawn_child(render::Mesh3d{band}, render::MeshMaterial3d{edge}, render::NotShadowCaster{},
                     ecs::Transform{}, ecs::Visibility::Inherited);
}

void update_target_ring(ecs::World& world) {
    const auto one_ring = world.query<const TargetRing&>().single();
    if (!one_ring) return;
    const ecs::Entity ring = std::get<0>(*one_ring);

    auto hide = [&] {
        if (auto vis = world.get_mut<ecs::Visibility>(ring)) vis.set_if_neq(ecs::Visibility::Hidden);
    };

    const CurrentTarget& target = world.resource<CurrentTarget>();
    std::optional<glm::vec2> point;
    if (target.kind == TargetType::Node) {
        const std::string_view id = target.id;
        const size_t comma = id.find(',');
        // A node's id is its tile as text: "12,7" gives the point (12.5, 7.5), the tile's centre.
        // Without a comma, or with a part that does not parse, the ring hides and the target stays
        // selected.
        const auto x = comma == id.npos ? std::nullopt : parse_i32(id.substr(0, comma));
        const auto y = comma == id.npos ? std::nullopt : parse_i32(id.substr(comma + 1));
        if (!x || !y) return hide();
        if (const auto* depleted = world.get_resource<DepletedNodes>();
            depleted && depleted->tiles.contains(Tile{*x, *y})) {
            // The target is asked for mutably only in this case. Clearing it sends the switch
            // below to its default, which drops the point set after this block.
            auto& t = world.resource_mut<CurrentTarget>();
            t.kind = TargetType::None;
            t.id.clear();
        }
        point = glm::vec2{float(*x) + 0.5f, float(*y) + 0.5f};
    }

    const CurrentTarget& now = world.resource<CurrentTarget>();
    switch (now.kind) {
        case TargetType::Player:
            point = entity_point(world, EntityId::Player{now.id});
            break;
        case TargetType::Npc:
            point = entity_point(world, EntityId::Npc{now.id});
            break;
        case TargetType::Mob:
            if (const auto n = parse_u32(now.id)) point = entity_point(world, EntityId::Mob{*n});
            break;
        case TargetType::Corpse:
            if (const auto n = parse_u32(now.id)) point = entity_point(world, EntityId::Corpse{*n});
            break;
        case TargetType::Node:
            break;
        default:
            point.reset();
    }
    // A position that is not a number never places anything.
    if (!point || !std::isfinite(point->x) || !std::isfinite(point->y)) return hide();

    if (auto tf = world.get_mut<ecs::Transform>(ring))
        tf.mut().translation = world::tile_to_world(point->x, point->y, 0.12f);
    if (auto vis = world.get_mut<ecs::Visibility>(ring)) vis.set_if_neq(ecs::Visibility::Inherited);

    const auto* mats = world.get_resource<RingMats>();
    if (!mats) return;
    const glm::vec3 c = ring_color(now.kind);
    auto& materials = world.resource_mut<render::StandardMaterials>();
    // Only the colour is replaced, with the same alphas as at the spawn, so the kind can change
    // without new materials.
    if (auto* m = materials.get_mut(mats->edge))
        m->base_color = render::Color::srgb(c.r, c.g, c.b, kEdgeAlpha);
    if (auto* m = materials.get_mut(mats->fill))
        m->base_color = render::Color::srgb(c.r, c.g, c.b, kFillAlpha);
}

}  // namespace target_ring

void TargetRingPlugin::build(ecs::App& app) {
    app.add_systems(ecs::OnEnter(AppState::Game), ECS_SYSTEM(target_ring::spawn_target_ring));
    app.add_systems(ecs::Update, ECS_SYSTEM(target_ring::update_target_ring),
                    ecs::run_if(ecs::in_state(AppState::Game)));
}

}  // namespace client
