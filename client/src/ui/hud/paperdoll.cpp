/*
 * Runs a small lit 3D stage while the character window is open and shows its rendered picture
 * there. The systems share the PaperdollStage resource: a non-empty image means the stage is set
 * up, and a present model means there is a body to dress. The stage system follows the player_open
 * flag, spawns or despawns light, camera and model, and places the camera from yaw, distance and
 * height. The drag system turns mouse input into those three numbers, the equip system copies
 * changed gear to the model, and the image system points the window's picture at the render
 * target.
 */
#include "client/src/ui/hud/paperdoll.hpp"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "client/src/hud_state.hpp"
#include "client/src/scene.hpp"
#include "client/src/stage_layers.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/hud/character.hpp"
#include "client/src/world/anim.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/weapon.hpp"
#include "engine/assets/instance.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/input.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"

namespace client {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace platform = engine::platform;

namespace {

constexpr glm::vec3 kCentre{-600.0f, 0.0f, -600.0f};
constexpr float kYawPerPixel = 0.02f;
// Negative, so a pointer y that grows by 20 px lowers the view by 0.1.
constexpr float kHeightPerPixel = -0.005f;
constexpr float kMinHeight = -0.6f, kMaxHeight = 0.8f;
constexpr float kZoomPerStep = 0.2f;
constexpr float kMinDistance = 1.8f, kMaxDistance = 6.0f;

render::RenderLayers layer() {
    return render::RenderLayers::layer(stage_layer::kPaperdoll);
}

// An entity that is already gone is skipped, and the field is emptied either way, so a second call
// does nothing.
void despawn_field(ecs::World& world, std::optional<ecs::Entity>& field) {
    if (field && world.alive(*field)) world.commands().despawn(*field);
    field.reset();
}

// One running drag: the movement since the last frame, then the pointer remembered for the next.
std::optional<glm::vec2> drag_step(std::optional<std::pair<float, float>>& last,
                                   std::optional<glm::vec2> pointer) {
    // A delta needs two pointer positions in a row. The first frame of a drag just remembers one,
    // and a frame without a pointer forgets it, so the view does not jump when the pointer comes
    // back elsewhere.
    std::optional<glm::vec2> delta;
    if (pointer && last) delta = *pointer - glm::vec2(last->first, last->second);
    last = pointer ? std::optional(std::pair{pointer->x, pointer->y}) : std::nullopt;
    return delta;
}

}  // namespace

void PaperdollPlugin::build(ecs::App& app) {
    app.init_resource<PaperdollStage>();
    app.init_resource<render::RenderTargets>();
    app.add_message<platform::MouseWheel>();
    app.add_systems(ecs::Update, ECS_SYSTEM(doll::paperdoll_stage_system),
                    ECS_SYSTEM(doll::paperdoll_equip_system), ECS_SYSTEM(doll::paperdoll_image_system),
                    ECS_SYSTEM(doll::paperdoll_drag_system), ecs::run_if(ecs::in_state(AppState::Game)));
    app.add_systems(ecs::OnExit(AppState::Game), ECS_SYSTEM(doll::paperdoll_teardown));
}

namespace doll {

// Yaw circles the eye around the model, and height shifts eye and target alike, so raising the
// view does not tilt it. The eye's rise over the target grows with distance, which keeps the
// downward angle the same at each zoom. With the defaults (yaw 0, distance 3.6, height 0) the
// target is at y 0.95 and the eye at y 1.742, 3.6 in front along +Z.
std::pair<glm::vec3, glm::vec3> camera_eye_target(const PaperdollStage& s) {
    const glm::vec3 target{kCentre.x, 0.95f + s.height, kCentre.z};
    const glm::vec3 eye{kCentre.x + s.distance * std::sin(s.yaw), 0.22f * s.distance + 0.95f + s.height,
                        kCentre.z + s.distance * std::cos(s.yaw)};
    return {eye, target};
}

void paperdoll_stage_system(ecs::World& world) {
    auto& stage = world.resource_mut<PaperdollStage>();
    // The image doubles as the set-up flag, so the clearing runs once per closing. Yaw, distance
    // and height are left alone.
    if (!world.resource<HudFlags>().player_open) {
        if (stage.image) {
            despawn_field(world, stage.camera);
            despawn_field(world, stage.model);
            despawn_field(world, stage.light);
            stage.image = {};
            stage.equipment.reset();
        }
        return;
    }
    const auto* assets = world.get_resource<WorldAssets>();
    if (!assets) return;
    auto& cmd = world.commands();
    if (!stage.image) {
        // The light stands 4 to the side, 8 above and 6 in front of kCentre, on the side the model
        // faces.
        stage.light = cmd.spawn(PaperdollEntity{}, GameEntity{}, layer(),
                                render::PointLightComponent{.color = render::Color::from_linear(1, 1, 1, 1),
                                                            .intensity = 400'000.0f,
                                                            .range = 80.0f,
                                                            .radius = 0.0f},
                                ecs::Transform::from_xyz(-596.0f, 8.0f, -594.0f));
        render::TargetHandle image =
            render::create_render_target(world, {240, 320}, render::TargetFormat::Bgra8Srgb);
        stage.camera = cmd.spawn(PaperdollEntity{}, GameEntity{}, layer(), render::Camera3d{},
                                 render::Camera{.order = 0,
                                                .clear = render::ClearColorConfig::Custom,
                                                .clear_color = render::Color::srgb(0.15f, 0.15f, 0.18f),
                                                .target = image},
                                 render::Projection{});
        // Moved last, because the camera above takes its own copy of the handle.
        stage.image = std::move(image);
    }

    // Stands in until the snapshot holds the player's own character; if the class then differs,
    // the block below replaces the model.
    std::string class_ = "Warrior";
    const auto& characters = world.resource<WorldState>().snapshot.characters;
    if (auto it = characters.find(world.resource<Session>().char_key()); it != characters.end())
        class_ = it->second.class_;
    // A missing model forces a spawn even if class_ still names the same class from an earlier
    // opening.
    if (!stage.model || class_ != stage.class_) {
        despawn_field(world, stage.model);
        const HeroModel hero = assets->hero_for(class_);
        const auto& clips = hero.clips;
        const auto& equipment = world.resource<PlayerData>().equipment;
        stage.model =
            cmd.spawn(PaperdollEntity{}, GameEntity{}, layer(), engine::assets::SceneRoot{hero.scene},
                      GearAttach{}, PreviewEquipment{equipment},
                      AnimClips{clips[0], clips[1], clips[2], clips[3], clips[4], clips[5]}, AnimCtl{},
                      Moving{}, ecs::Transform::from_translation(kCentre));
        stage.class_ = class_;
        // Recorded together with the spawn, so the equip system sees no difference until the gear
        // really changes.
        stage.equipment = equipment;
    }

    // Placed again on every open frame, which is how drags and zooms reach the camera.
    if (stage.camera) {
        const auto [eye, target] = camera_eye_target(stage);
        cmd.entity(*stage.camera).insert(ecs::Transform::from_translation(eye).looking_at(target));
    }
}

void paperdoll_equip_system(ecs::World& world) {
    auto& stage = world.resource_mut<PaperdollStage>();
    const auto& equipment = world.resource<PlayerData>().equipment;
    if (!stage.model || (stage.equipment && *stage.equipment == equipment)) return;
    // The gear is marked as copied only when the model really took it; otherwise the comparison
    // above fails again next frame and the copy is retried.
    if (auto shown = world.get_mut<PreviewEquipment>(*stage.model)) {
        shown.mut().equipment = equipment;
        stage.equipment = equipment;
    }
}

void paperdoll_image_system(ecs::World& world) {
    const auto& stage = world.resource<PaperdollStage>();
    if (!stage.image) return;
    const uint64_t id = render::ui_image_id(stage.image);
    // Checked each frame, so a picture node that appears after the stage was set up still gets the
    // target. A node that already has the right id is not written.
    for (auto [e, node] : world.query<engine::ui::ImageNode&>(ecs::With<PaperdollImage>{}))
        if (node->render_target != id) node.mut().render_target = id;
}

void paperdoll_drag_system(ecs::World& world) {
    auto& stage = world.resource_mut<PaperdollStage>();
    // Read every frame, so that wheel steps outside the picture are never applied later.
    const auto wheels = world.read_messages<platform::MouseWheel>();
    if (!stage.image) return;

    std::optional<glm::vec2> pointer;
    for (auto [e, window] : world.query<const platform::Window&>(ecs::With<platform::PrimaryWindow>{}))
        pointer = window.cursor_position();
    // Any state but None counts as over, so the wheel also zooms while the picture is pressed.
    bool over = false, pressed = false;
    for (auto [e, state] : world.query<const engine::ui::Interaction&>(ecs::With<PaperdollImage>{})) {
        over = over || state != engine::ui::Interaction::None;
        pressed = pressed || state == engine::ui::Interaction::Pressed;
    }
    const auto* buttons = world.get_resource<platform::ButtonInput<platform::MouseButton>>();
    const auto held = [&](platform::MouseButton b) { return buttons && buttons->pressed(b); };
    // Clamped at each step, so a drag past the limit stores nothing extra and turning back takes
    // effect at once.
    const auto raise = [&](float dy) {
        stage.height = std::clamp(stage.height + dy * kHeightPerPixel, kMinHeight, kMaxHeight);
    };

    // The press must begin on the picture, but a remembered pointer keeps the drag going after it
    // slides off, until the button is released. Moving 10 px in x turns the view by 0.2 radians.
    if (held(platform::MouseButton::Left) && (pressed || stage.left_drag)) {
        if (auto d = drag_step(stage.left_drag, pointer)) {
            stage.yaw += d->x * kYawPerPixel;
            raise(d->y);
        }
    } else {
        stage.left_drag.reset();
    }
    // Runs besides the left drag, not instead of it: with both held, 20 px of y movement passes
    // through raise twice and changes the height by 0.2.
    if (held(platform::MouseButton::Right) && (pressed || stage.right_drag)) {
        if (auto d = drag_step(stage.right_drag, pointer)) raise(d->y);
    } else {
        stage.right_drag.reset();
    }
    // A positive wheel step moves the camera closer: nine steps of 0.2 take it from 3.6 to the 1.8
    // limit.
    if (over)
        for (const platform::MouseWheel& wheel : wheels)
            stage.distance = std::clamp(stage.distance - kZoomPerStep * wheel.y, kMinDistance, kMaxDistance);
}

// Despawns nothing, it just forgets the handles. The view numbers stay, and class_ may stay too
// because the empty model already forces a new spawn.
void paperdoll_teardown(ecs::World& world) {
    auto& stage = world.resource_mut<PaperdollStage>();
    stage.camera.reset();
    stage.model.reset();
    stage.light.reset();
    stage.image = {};
    stage.equipment.reset();
    stage.left_drag.reset();
    stage.right_drag.reset();
}

}  // namespace doll
}  // namespace client
