#include "client/src/world/mod.hpp"

#include <glm/gtc/quaternion.hpp>

#include "client/src/hud_state.hpp"
#include "client/src/state.hpp"
#include "client/src/world/anim.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/camera.hpp"
#include "client/src/world/campfire.hpp"
#include "client/src/world/chest.hpp"
#include "client/src/world/entities.hpp"
#include "client/src/world/input.hpp"
#include "client/src/world/target_ring.hpp"
#include "client/src/world/terrain.hpp"
#include "client/src/world/toon.hpp"
#include "client/src/world/weapon.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/input.hpp"
#include "engine/render/light.hpp"
#include "engine/render/render_plugin.hpp"
#include "shared/src/map.hpp"

namespace client {

namespace ecs = engine::ecs;
namespace render = engine::render;

namespace world {

namespace {

// Resets a resource and marks it changed, tolerating apps that lack it.
template <class T>
void reset(ecs::World& world) {
    if (T* r = world.get_resource_mut<T>()) *r = T{};
}

}  // namespace

void setup_game(ecs::World& world) {
    auto& cmd = world.commands();
    const render::CascadeShadowConfig cascades{.num_cascades = 1,
                                               .minimum_distance = 0.1f,
                                               .maximum_distance = 90.0f,
                                               .first_cascade_far_bound = 10.0f,
                                               .overlap_proportion = 0.2f};
    // Euler Y, X, Z: turned about the vertical first, then tipped down; the sun shines along -Z.
    const glm::quat sun_rotation =
        glm::angleAxis(-0.6f, glm::vec3(0, 1, 0)) * glm::angleAxis(-0.9f, glm::vec3(1, 0, 0));
    cmd.spawn(GameEntity{},
              render::DirectionalLightComponent{.color = render::Color::from_linear(1, 1, 1, 1),
                                                .illuminance = 12000.0f,
                                                .shadows_enabled = true,
                                                .shadow_depth_bias = 0.02f,
                                                .shadow_normal_bias = 1.8f},
              cascades, ecs::Transform::from_rotation(sun_rotation));
    world.insert_resource(render::GlobalAmbientLight{render::Color::srgb(0.85f, 0.85f, 0.9f), 320.0f});

    const TileSet unpaved;
    for (int32_t cz = 0; cz < CHUNK_ROWS; ++cz)
        for (int32_t cx = 0; cx < CHUNK_COLS; ++cx)
            terrain::spawn_chunk(world, cx, cz, unpaved);

    const WorldAssets& assets = world.resource<WorldAssets>();
    auto& meshes = world.resource_mut<render::Meshes>();
    const render::MeshHandle water = meshes.add(build_water_mesh());
    const render::MeshHandle seabed = meshes.add(build_seabed_mesh());
    cmd.spawn(GameEntity{}, WaterSurface{}, render::NotShadowCaster{}, render::NotShadowReceiver{},
              render::Mesh3d{water}, MeshWaterMaterial{assets.water}, ecs::Transform{});
    cmd.spawn(GameEntity{}, render::Mesh3d{seabed}, render::MeshMaterial3d{assets.seabed}, ecs::Transform{});
}

void teardown_game(ecs::World& world) {
    std::vector<ecs::Entity> gone;
    for (auto [e, marker] : world.query<const GameEntity&>())
        gone.push_back(e);
    for (ecs::Entity e : gone)
        world.commands().despawn(e);
    if (auto* zoom = world.get_resource_mut<CameraZoom>()) zoom->value = 1.0f;
    input::stop_moving(world);
    reset<MoveInput>(world);
    reset<PavedTiles>(world);
    // The merged props' materials are made again on the next visit; the despawned entities held the rest.
    if (auto* bake = world.get_resource_mut<PropBake>()) bake->materials.clear();
    reset<PlacingDeed>(world);
    // HUD state too, on purpose even where the HUD's own tear-down also resets it: no game data outlives
    // the game, whichever tear-down runs first.
    reset<WorldLabels>(world);
    reset<SelectedHouse>(world);
    // Only marked as not built: the selected tab stays for the next visit.
    if (auto* admin = world.get_resource_mut<AdminState>()) admin->built_tab = 255;
    reset<TextFocus>(world);
}

}  // namespace world

void WorldPlugin::build(ecs::App& app) {
    app.add_plugin(CampfirePlugin{});
    app.add_plugin(TargetRingPlugin{});
    app.add_plugin(ToonPlugin{});
    app.add_plugin(WaterMaterialPlugin{});
    app.init_resource<CameraZoom>();
    app.init_resource<MoveInput>();
    app.init_resource<KeyboardCaptured>();
    app.init_resource<PickResult>();
    app.init_resource<PlacingDeed>();
    app.init_resource<WeaponGrip>();
    app.init_resource<ShieldGrip>();
    app.init_resource<DaggerGrip>();
    app.init_resource<HeldGrips>();
    app.init_resource<WornGrips>();
    app.init_resource<PropBake>();
    app.init_resource<PavedTiles>();
    // The stores the scene is built into; the renderer's plugin makes them when there is one.
    app.init_resource<render::Meshes>();
    app.init_resource<render::StandardMaterials>();
    app.add_message<engine::platform::MouseWheel>();

    app.add_systems(ecs::Startup, ECS_SYSTEM(assets::init_world_assets), ECS_SYSTEM(camera::setup_camera));
    app.add_systems(ecs::OnEnter(AppState::Game), ECS_SYSTEM(world::setup_game),
                    ECS_SYSTEM(chest::spawn_chest));
    app.add_systems(ecs::OnExit(AppState::Game), ECS_SYSTEM(world::teardown_game));
    app.add_systems(ecs::Update, ECS_SYSTEM(camera::camera_follow), ECS_SYSTEM(camera::camera_zoom),
                    ECS_SYSTEM(terrain::merge_props), ECS_SYSTEM(terrain::rebake_house_paths),
                    ecs::run_if(ecs::in_state(AppState::Game)));
    // Textures reach the code-made materials as their images load, in every state.
    app.add_systems(ecs::Update, ECS_SYSTEM(assets::bind_world_textures));
    const auto in_game = ecs::run_if(ecs::in_state(AppState::Game));
    app.add_systems(ecs::Update, ECS_SYSTEM(entities::sync_entities), ECS_SYSTEM(entities::lerp_to_target),
                    ECS_SYSTEM(entities::corpse_tumble_system), ECS_SYSTEM(entities::corpse_ground_system),
                    ECS_SYSTEM(anim::animate_walks), ECS_SYSTEM(anim::trigger_attack_anims),
                    ECS_SYSTEM(input::movement_input), in_game);
    // By name: the HUD sits above the world, which links none of it.
    app.add_systems(ecs::Update, ECS_SYSTEM(input::pick_system), ecs::after("hud::ui_hover_system"), in_game);
    // After picking; the HUD's input system, once built, orders itself between the two.
    app.add_systems(ecs::Update, ECS_SYSTEM(input::placement_system), ecs::after(input::pick_system),
                    in_game);
    app.add_systems(ecs::Update, ECS_SYSTEM(anim::animate_walks),
                    ecs::run_if(ecs::in_state(AppState::Characters)));
    app.add_systems(ecs::Update, ECS_SYSTEM(weapon::weapon_attach_system),
                    ECS_SYSTEM(weapon::worn_prune_system), in_game);
    app.add_systems(ecs::Update, ECS_SYSTEM(weapon::weapon_attach_system),
                    ECS_SYSTEM(weapon::worn_prune_system), ecs::run_if(ecs::in_state(AppState::Characters)));
}

}  // namespace client
