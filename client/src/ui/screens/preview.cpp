/*
 * Keeps a small 3D scene alive while the character screen is open and shows its camera's picture
 * on a UI image node. Setup runs once per visit, then each frame's update links the image to the
 * node, swaps the model if the selection changed and advances the turn. CharPreviewStage carries
 * the image, model, key and angle between frames. Leaving the screen resets it, so the next visit
 * builds everything anew.
 */
#include "client/src/ui/screens/preview.hpp"

#include <glm/gtc/quaternion.hpp>

#include "client/src/stage_layers.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/screens/characters.hpp"
#include "client/src/world/anim.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/weapon.hpp"
#include "engine/assets/instance.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"

namespace client {

namespace ecs = engine::ecs;
namespace render = engine::render;

namespace {

// The light and camera positions in ensure_char_stage are written as absolute numbers around this
// point, so moving it means moving them as well.
constexpr glm::vec3 kModelAt{600.0f, 0.0f, -600.0f};
constexpr float kTurnPerSecond = 0.5f;  // radians: a turn in about 12.6 s

render::RenderLayers layer() {
    return render::RenderLayers::layer(stage_layer::kCharPreview);
}

// Takes the stage's current yaw, so a newly picked character continues the turn instead of
// snapping back to the front.
ecs::Transform model_transform(float yaw) {
    ecs::Transform t = ecs::Transform::from_translation(kModelAt);
    t.rotation = glm::angleAxis(yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    return t;
}

}  // namespace

void CharPreviewPlugin::build(ecs::App& app) {
    app.init_resource<CharPreviewStage>();
    // Headless apps too: the stages' images are plain data there.
    app.init_resource<render::RenderTargets>();
    // The update skips the image step while the stage has none, so it does not depend on the setup
    // having run first.
    app.add_systems(ecs::Update, ECS_SYSTEM(characters::ensure_char_stage),
                    ECS_SYSTEM(characters::update_char_preview),
                    ecs::run_if(ecs::in_state(AppState::Characters)));
    app.add_systems(ecs::OnExit(AppState::Characters), ECS_SYSTEM(characters::cleanup_char_preview));
}

namespace info {

render::TargetHandle render_target(ecs::World& world, uint32_t size) {
    return render::create_render_target(world, {size, size}, render::TargetFormat::Bgra8Srgb);
}

render::PointLightComponent stage_light() {
    // The preview's light stands about 10.8 units from the model (offsets 4, 8 and 6), well inside
    // the range of 80.
    return {.color = render::Color::from_linear(1, 1, 1, 1),
            .intensity = 400'000.0f,
            .range = 80.0f,
            .radius = 0.0f};
}

render::Camera stage_camera(render::TargetHandle image) {
    return {.order = 0,
            .clear = render::ClearColorConfig::Custom,
            .clear_color = render::Color::srgb(0.15f, 0.15f, 0.18f),
            .target = std::move(image)};
}

}  // namespace info

namespace characters {

void ensure_char_stage(ecs::World& world) {
    auto& stage = world.resource_mut<CharPreviewStage>();
    // The image doubles as the mark that the stage exists; without this return each frame would
    // spawn another light and camera.
    if (stage.image) return;
    auto& cmd = world.commands();
    cmd.spawn(CharPreviewEntity{}, layer(), info::stage_light(),
              ecs::Transform::from_xyz(604.0f, 8.0f, -594.0f));
    render::TargetHandle image = info::render_target(world, 280);
    cmd.spawn(CharPreviewEntity{}, layer(), render::Camera3d{}, info::stage_camera(image),
              render::Projection{},
              ecs::Transform::from_xyz(600.0f, 1.8f, -596.6f).looking_at({600.0f, 0.85f, -600.0f}));
    stage.image = std::move(image);
}

void update_char_preview(ecs::World& world) {
    auto& stage = world.resource_mut<CharPreviewStage>();
    if (stage.image) {
        const uint64_t id = render::ui_image_id(stage.image);
        // Runs every frame so that a node spawned after the stage still gets its image; mut() is
        // taken only on a difference.
        for (auto [e, node] : world.query<engine::ui::ImageNode&>(ecs::With<CharPreviewImage>{}))
            if (node->render_target != id) node.mut().render_target = id;
    }

    const Session& session = world.resource<Session>();
    // The revision is part of the key because a changed list can put another character at the same
    // index: {0, 3} and {0, 4} differ.
    const std::pair key{session.selected_index, session.characters_rev};
    if (stage.shown != key) {
        auto& cmd = world.commands();
        const auto replace_model = [&] {
            stage.shown = key;
            if (stage.model) cmd.despawn(*stage.model);
            stage.model.reset();
        };
        // An index past the end, as with an empty list, removes the model and records the key, so
        // this is not repeated each frame.
        if (session.selected_index >= session.characters.size()) {
            // Without WorldAssets neither branch runs and the key stays old, so the swap is tried
            // again next frame.
            replace_model();
        } else if (const auto* assets = world.get_resource<WorldAssets>()) {
            replace_model();
            const auto& c = session.characters[session.selected_index];
            const HeroModel hero = assets->hero_for(c.class_);
            const auto& clips = hero.clips;
            stage.model = cmd.spawn(
                CharPreviewEntity{}, CharPreviewModel{}, layer(), engine::assets::SceneRoot{hero.scene},
                AnimClips{clips[0], clips[1], clips[2], clips[3], clips[4], clips[5]}, AnimCtl{}, Moving{},
                GearAttach{}, PreviewEquipment{c.equipment}, model_transform(stage.yaw));
        }
    }

    stage.yaw += world.resource<ecs::Time>().delta_secs() * kTurnPerSecond;
    // The rotation is set from the summed angle, not multiplied onto the last one, so rounding
    // errors do not build up in the quaternion.
    if (stage.model)
        if (auto t = world.get_mut<ecs::Transform>(*stage.model))
            t.mut().rotation = glm::angleAxis(stage.yaw, glm::vec3(0.0f, 1.0f, 0.0f));
}

void cleanup_char_preview(ecs::World& world) {
    std::vector<ecs::Entity> gone;
    for (auto [e, marker] : world.query<const CharPreviewEntity&>())
        gone.push_back(e);
    // Despawning waits until the query loop has ended.
    for (ecs::Entity e : gone)
        world.commands().despawn(e);
    // Drops the despawned model's entity and the shown key too; with the old key kept, the same
    // selection would bring back no model.
    world.resource_mut<CharPreviewStage>() = CharPreviewStage{};
}

}  // namespace characters
}  // namespace client
