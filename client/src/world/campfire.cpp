/*
 * Builds the camp fire when the game state is entered and animates it while that state lasts. The
 * flames are lathed meshes drawn with a shader material that may not be ready at spawn time, so
 * they carry an index into FireMaterials, and two chained systems later make the renderer's
 * material and hand it to them. The embers use standard materials instead, and the animation
 * rewrites their colours directly. Ember motion depends on the stored phase and the clock, the
 * light on the clock alone.
 */
#include "client/src/world/campfire.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include "client/src/state.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/mod.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "shared/src/map.hpp"

namespace client {

namespace ecs = engine::ecs;
namespace render = engine::render;

namespace campfire {

namespace {

// With 12 vertices around, this gives 84 vertices and 6 bands of 12 quads, 432 indices in all. At
// least two rings are needed, because the height fraction divides by kRings - 1.
constexpr int kRings = 7;
constexpr int kAround = 12;
constexpr int kEmbers = 6;
constexpr const char* kShaderPath = "shaders/campfire.glsl";

// Spawning and animation both take the height from here, so the embers rise from the level the
// fire stands on.
float ground() {
    return shared::map::ground_height(kFireX, kFireZ);
}

// Fades from orange-yellow to a fully transparent orange: phase 0 gives green 0.8 and alpha 0.9,
// phase 0.5 gives 0.65 and 0.45, phase 1 gives 0.5 and 0.
render::Color ember_color(float phase) {
    return render::Color::srgb(1.0f, 0.5f + 0.3f * (1.0f - phase), 0.1f, 0.9f * (1.0f - phase));
}

}  // namespace

render::MeshData flame_mesh(float radius, float height) {
    render::MeshData m;
    for (int c = 0; c < kRings; ++c) {
        // The fraction runs from 0 at the base to 1 at the tip. For radius 0.34 and height 1.15,
        // ring 3 has t = 0.5, a radius of about 0.24 and y = 0.575.
        const float t = float(c) / float(kRings - 1);
        // The tip ring is exactly a point, whatever pow gives for 0.
        const float r =
            c == kRings - 1 ? 0.0f : radius * std::pow(1.0f - t, 0.7f) * (1.0f + 0.15f * std::sin(3.0f * t));
        const float y = height * t;
        for (int i = 0; i < kAround; ++i) {
            const float theta = float(i) / float(kAround) * 2.0f * std::numbers::pi_v<float>;
            m.positions.push_back({r * std::cos(theta), y, r * std::sin(theta)});
            m.normals.push_back({std::cos(theta), 0.4f, std::sin(theta)});
            m.uvs.push_back({float(i) / float(kAround), t});
        }
    }
    for (uint32_t c = 0; c < kRings - 1; ++c)
        for (uint32_t i = 0; i < kAround; ++i) {
            const uint32_t a = kAround * c + i;
            // The modulo closes the ring: in band 0 with i = 11, a is 11 and e is 0, so the last
            // quad joins the first column again.
            const uint32_t e = kAround * c + (i + 1) % kAround;
            // Counter-clockwise seen from outside: the outer side is the front and survives back-face
            // culling.
            m.indices.insert(m.indices.end(), {a, a + kAround, e, e, a + kAround, e + kAround});
        }
    return m;
}

float flicker(float t) {
    // The two sines add up to between -2 and 2, so the factor stays within 0.76..1 and the light
    // never exceeds kLightIntensity. Their unrelated frequencies hide the repetition.
    return kLightIntensity * (0.88f + 0.06f * (std::sin(11.0f * t) + std::sin(23.7f * t)));
}

void spawn_campfire(ecs::World& world) {
    const float h = ground();
    auto& cmd = world.commands();
    auto& meshes = world.resource_mut<render::Meshes>();
    auto& fire = world.resource_mut<FireMaterials>();
    const auto at = [](float y) { return ecs::Transform::from_xyz(kFireX, y, kFireZ); };

    // Without the asset resource the root gets an empty handle, and the flames, light and embers
    // are still spawned.
    const auto* assets = world.get_resource<WorldAssets>();
    cmd.spawn(GameEntity{}, engine::assets::SceneRoot{assets ? assets->campfire : SceneHandle{}}, at(h));
    // Both flames share the one fire material, made on the first visit and kept for the next.
    const uint32_t flame = fire.items.empty() ? fire.add({}) : 0;
    cmd.spawn(GameEntity{}, render::Mesh3d{meshes.add(flame_mesh(0.34f, 1.15f))}, MeshFireMaterial{flame},
              at(h + 0.1f));
    cmd.spawn(GameEntity{}, render::Mesh3d{meshes.add(flame_mesh(0.2f, 0.65f))}, MeshFireMaterial{flame},
              at(h + 0.08f));
    cmd.spawn(GameEntity{}, FireLight{},
              render::PointLightComponent{.color = render::Color::srgb(1.0f, 0.55f, 0.18f),
                                          .intensity = kLightIntensity,
                                          .range = 14.0f,
                                          .radius = 0.4f},
              at(h + 1.1f));

    auto& materials = world.resource_mut<render::StandardMaterials>();
    for (int i = 0; i < kEmbers; ++i) {
        // The argument is half the edge length, so an ember is a cube of 0.05.
        render::MeshHandle cube = meshes.add(render::make_cuboid(glm::vec3(0.025f)));
        // Each ember needs a material of its own, because the animation writes a different colour
        // into each; a shared one would show the last colour written on all six.
        render::MaterialHandle mat = materials.add({.base_color = render::Color::srgb(1.0f, 0.5f, 0.1f, 0.9f),
                                                    .emissive = {4.0f, 1.2f, 0.15f},
                                                    .alpha_mode = render::AlphaMode::Blend,
                                                    .unlit = true});
        // Phases start a sixth apart and advance at the same rate, which keeps the embers spread
        // along the column. The angle, 2.4 radians more each time, keeps them from swaying
        // together.
        cmd.spawn(GameEntity{}, Ember{.phase = float(i) / float(kEmbers), .angle = 2.4f * float(i)},
                  render::Mesh3d{cube}, render::MeshMaterial3d{mat}, at(h));
    }
}

void animate_campfire(ecs::World& world) {
    const auto& time = world.resource<ecs::Time>();
    const float t = time.elapsed_secs();
    const float dt = time.delta_secs();
    for (auto [e, light] : world.query<render::PointLightComponent&>(ecs::With<FireLight>{}))
        light.mut().intensity = flicker(t);

    const float h = ground();
    // Colours are gathered here and written after the query has ended, so the material store is
    // touched only when there is something to fade.
    std::vector<std::pair<render::MaterialId, float>> fades;  // the entities hold the materials
    for (auto [e, ember, tf, mat] :
         world.query<Ember&, ecs::Transform&, ecs::Opt<const render::MeshMaterial3d&>>()) {
        Ember& em = ember.mut();
        // A full rise takes 2.5 seconds.
        em.phase += 0.4f * dt;
        // Back into (0, 1] however long the frame was: one step per 2.5 s would leave it above 1 and the
        // scale below zero after a long stall.
        if (em.phase > 1.0f) em.phase -= std::ceil(em.phase - 1.0f);
        // Written as a negated range test so that NaN fails it too: an infinite frame time would
        // turn the phase into NaN above, and this restarts the ember at the bottom.
        if (!(em.phase >= 0.0f && em.phase <= 1.0f)) em.phase = 0.0f;
        const float p = em.phase;
        auto& x = tf.mut();
        // The sway grows with the phase, so the embers leave from one point 0.35 above the ground
        // and fan out up to 2.05, shrinking to 0.3 of their size.
        x.translation = {kFireX + 0.1f * p * std::sin(1.3f * t + em.angle), h + 0.35f + 1.7f * p,
                         kFireZ + 0.08f * p * std::cos(1.7f * t + 1.3f * em.angle)};
        x.scale = glm::vec3(1.0f - 0.7f * p);
        if (mat) fades.emplace_back(mat->material.id(), p);
    }
    if (fades.empty()) return;
    auto& materials = world.resource_mut<render::StandardMaterials>();
    for (auto [id, p] : fades)
        if (auto* m = materials.get_mut(id)) m->base_color = ember_color(p);
}

void prepare_fire_materials(ecs::World& world) {
    auto* store = world.get_resource_mut<FireMaterials>();
    // Entries are only ever added, with keys below items.size(), so equal sizes mean that nothing
    // is left to prepare and the shader need not be looked up.
    if (!store || store->prepared.size() == store->items.size()) return;
    const auto shader = material_shader(world, world.resource_mut<FireShader>(), kShaderPath);
    if (!shader) return;
    auto& gpu = world.resource_mut<render::CustomMaterials>();
    for (uint32_t i = 0; i < store->items.size(); ++i)
        if (!store->prepared.contains(i))
            store->prepared.emplace(
                i, gpu.add({.shader = shader->id(), .alpha_mode = render::AlphaMode::Blend}, {*shader}));
}

void attach_fire_materials(ecs::World& world) {
    attach_prepared_materials<FireMaterials, MeshFireMaterial>(world);
}

}  // namespace campfire

void CampfirePlugin::build(ecs::App& app) {
    app.init_resource<FireMaterials>();
    app.init_resource<FireShader>();
    app.init_resource<render::Shaders>();
    app.init_resource<render::CustomMaterials>();
    app.init_resource<render::Meshes>();
    app.init_resource<render::StandardMaterials>();
    // Chained so that a material prepared in this frame can be attached in the same frame.
    app.add_systems(ecs::Update, ecs::chain(ECS_SYSTEM(campfire::prepare_fire_materials),
                                            ECS_SYSTEM(campfire::attach_fire_materials)));
    app.add_systems(ecs::OnEnter(AppState::Game), ECS_SYSTEM(campfire::spawn_campfire));
    app.add_systems(ecs::Update, ECS_SYSTEM(campfire::animate_campfire),
                    ecs::run_if(ecs::in_state(AppState::Game)));
}

}  // namespace client
