/*
 * Turns combat messages into short-lived entities and ages them. spawn_fx reads each FxEvent and
 * spawns a swing sector, a floating number or both; update_fx counts down their remaining time,
 * derives sweep, rise and fading from it, and despawns what has run out. Swings share the mesh
 * that init_effects stores in SwingMesh, but each has its own material so that it can fade alone.
 * Numbers are UI nodes tied to a world point, so they are projected through the game camera again
 * on each update.
 */
#include "client/src/effects.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "client/src/scene.hpp"
#include "client/src/state.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/style.hpp"
#include "shared/src/map.hpp"

namespace client {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace ui = engine::ui;

namespace effects {

namespace {

constexpr int kSwingSteps = 24;
constexpr float kSwingAlpha = 0.55f;
constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

render::Color swing_color(float alpha) {
    return render::Color::srgb(1.0f, 0.95f, 0.6f, alpha);
}

// A turn by -a about +y takes +x to (cos a, 0, sin a), so callers negate a map-plane angle before
// passing it.
glm::quat about_vertical(float a) {
    return glm::angleAxis(a, glm::vec3{0, 1, 0});
}

bool finite(shared::proto::Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The node gets no left or top here; update_fx sets them once it has projected the point.
void spawn_number(ecs::Commands& cmd, std::string text, float size, ui::Color color, glm::vec3 at) {
    cmd.spawn(GameEntity{}, FloatingNumber{.world = at, .remaining = kNumberLife},
              ui::Node{.position_type = ui::PositionType::Absolute},
              ui::Text{.text = std::move(text), .font_size = size, .color = color});
}

glm::vec3 above(shared::proto::Vec2 p, float lift) {
    return world::tile_to_world(p.x, p.y, lift);
}

}  // namespace

render::MeshData swing_mesh() {
    render::MeshData m;
    for (int i = 0; i <= kSwingSteps; ++i) {
        // Runs from -60 to +60 degrees in radians: i = 0 gives -1.047, i = 12 gives 0 and i = 24
        // gives 1.047. The inclusive bound makes 25 inner and outer pairs for 24 strip segments.
        const float a = float(i) / float(kSwingSteps) * 2.0943952f - 1.0471976f;
        m.positions.push_back({0.7f * std::cos(a), 0, 0.7f * std::sin(a)});
        m.positions.push_back({1.6f * std::cos(a), 0, 1.6f * std::sin(a)});
    }
    m.normals.assign(m.positions.size(), {0, 1, 0});
    m.colors.assign(m.positions.size(), {1, 1, 1, 1});
    m.indices = render::strip_indices(kSwingSteps);
    return m;
}

void init_effects(ecs::World& world) {
    render::MeshHandle mesh = world.resource_mut<render::Meshes>().add(swing_mesh());
    world.insert_resource(SwingMesh{mesh});
}

void spawn_fx(ecs::World& world) {
    const auto* swing = world.get_resource<SwingMesh>();
    if (!swing) return;
    const render::MeshHandle mesh = swing->mesh;
    auto& cmd = world.commands();
    auto& materials = world.resource_mut<render::StandardMaterials>();
    for (const FxEvent& ev : world.read_messages<FxEvent>()) {
        if (const auto* a = std::get_if<FxEvent::Attack>(&ev.kind)) {
            // A position that is not a number places nothing.
            if (!finite(a->attacker_pos) || !finite(a->target_pos)) continue;
            // A target one tile along map y gives pi/2; attacker and target on the same spot give
            // 0, so the swing faces +x.
            const float yaw =
                std::atan2(a->target_pos.y - a->attacker_pos.y, a->target_pos.x - a->attacker_pos.x);
            const render::MaterialHandle mat = materials.add({.base_color = swing_color(kSwingAlpha),
                                                              .alpha_mode = render::AlphaMode::Blend,
                                                              .unlit = true});
            cmd.spawn(GameEntity{}, SwordSwing{.remaining = kSwingLife, .yaw = yaw}, render::Mesh3d{mesh},
                      render::MeshMaterial3d{mat},
                      ecs::Transform{above(a->attacker_pos, 0.9f), about_vertical(-yaw), glm::vec3(1.0f)});
            if (a->damage > 0)
                spawn_number(cmd, fmt::format("{}", a->damage), 20.0f, ui::Color::white(),
                             above(a->target_pos, 1.6f));
        } else if (const auto* h = std::get_if<FxEvent::Heal>(&ev.kind)) {
            if (!finite(h->target_pos)) continue;
            spawn_number(cmd, fmt::format("+{}", h->amount), 18.0f, ui::Color::srgb(0.2f, 0.9f, 0.2f),
                         above(h->target_pos, 1.6f));
        } else if (const auto* x = std::get_if<FxEvent::Xp>(&ev.kind)) {
            if (!finite(x->target_pos)) continue;
            // Starts 0.4 above the damage and heal numbers, so that over one target they do not
            // begin on top of each other.
            spawn_number(cmd, fmt::format("+{} XP", x->amount), 18.0f, ui::Color::srgb(0.8f, 0.3f, 1.0f),
                         above(x->target_pos, 2.0f));
        }
    }
}

void update_fx(ecs::World& world) {
    const float dt = world.resource<ecs::Time>().delta_secs();
    auto& cmd = world.commands();

    // Alphas are gathered here and applied after the loop, so the material store is taken mutably
    // once, and not at all in a frame without swings.
    std::vector<std::pair<render::MaterialId, float>> fades;
    for (auto [e, swing, tf, mat] :
         world.query<SwordSwing&, ecs::Transform&, ecs::Opt<const render::MeshMaterial3d&>>()) {
        SwordSwing& s = swing.mut();
        s.remaining -= dt;
        // t runs from 0 to 1 over the life. With 0.15 s left it is 0.5: the sector points straight
        // at the target (offset 0 degrees) and its alpha is 0.275.
        const float t = 1.0f - std::clamp(s.remaining / kSwingLife, 0.0f, 1.0f);
        tf.mut().rotation = about_vertical(-(s.yaw + (t * 120.0f - 60.0f) * kDeg));
        if (mat) fades.emplace_back(mat->material.id(), (1.0f - t) * kSwingAlpha);
        // Each swing owns its material: it goes with the swing.
        if (s.remaining <= 0.0f) cmd.despawn(e);
    }
    if (!fades.empty()) {
        auto& materials = world.resource_mut<render::StandardMaterials>();
        for (auto [id, alpha] : fades)
            if (auto* m = materials.get_mut(id)) m->base_color = swing_color(alpha);
    }

    // Swings need no camera and are done by now. Without a single camera, numbers neither age nor
    // move in this frame.
    const auto one_camera = world.query<const GameCamera&>().single();
    if (!one_camera) return;
    const ecs::Entity camera = std::get<0>(*one_camera);

    struct Placed {
        ecs::Entity e;
        glm::vec3 point;
        float t;
    };
    std::vector<Placed> numbers;
    for (auto [e, number] : world.query<FloatingNumber&>(ecs::With<ui::Node>{}, ecs::With<ui::Text>{})) {
        FloatingNumber& n = number.mut();
        n.remaining -= dt;
        // This is a fraction only because kNumberLife is 1 second; another life would need the
        // division used for swings. With 0.25 s left, t is 0.75, the number has risen 0.9 and its
        // alpha becomes 0.25.
        const float t = 1.0f - std::clamp(n.remaining, 0.0f, kNumberLife);
        numbers.push_back({e, n.world + glm::vec3{0.0f, 1.2f * t, 0.0f}, t});
        if (n.remaining <= 0.0f) cmd.despawn(e);
    }
    // Projected after the loop: the projection reads the camera through the same world.
    for (const Placed& p : numbers) {
        const auto screen = render::world_to_viewport(world, camera, p.point);
        auto node = world.get_mut<ui::Node>(p.e);
        if (!node) continue;
        if (!screen) {
            // A point without a screen position is parked far outside the picture. The number goes
            // on ageing, and place and alpha are right when it returns, since both come from t.
            node.mut().left = ui::px(-10000.0f);
            continue;
        }
        node.mut().left = ui::px(screen->x);
        node.mut().top = ui::px(screen->y);
        if (auto text = world.get_mut<ui::Text>(p.e)) text.mut().color.a = 1.0f - p.t;
    }
}

}  // namespace effects

void EffectsPlugin::build(ecs::App& app) {
    app.add_message<FxEvent>();
    // init_effects and spawn_fx take these stores with resource_mut, so they must exist even when
    // no render plugin was added.
    app.init_resource<render::Meshes>();
    app.init_resource<render::StandardMaterials>();
    app.add_systems(ecs::Startup, ECS_SYSTEM(effects::init_effects));
    app.add_systems(ecs::Update, ECS_SYSTEM(effects::spawn_fx), ECS_SYSTEM(effects::update_fx),
                    ecs::run_if(ecs::in_state(AppState::Game)));
}

}  // namespace client
