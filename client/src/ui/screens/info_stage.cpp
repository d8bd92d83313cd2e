/*
 * Keeps the small 3D scene behind the information screen: a light, a camera that draws into an
 * image, and at most one model at the stage centre. ensure_info_stage creates light, camera and
 * image, and refresh_stage swaps the model whenever the content is rebuilt. InfoStage carries the
 * state between them, and a set image means the stage exists. The orbit and the browser transform
 * are computed purely from ModelBrowser, so they can be applied again at any time.
 */
#include "client/src/ui/screens/info_stage.hpp"

#include <cmath>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "client/src/stage_layers.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/screens/preview.hpp"
#include "client/src/world/assets.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"

namespace client::info {
namespace ecs = engine::ecs;
namespace render = engine::render;
namespace ui = engine::ui;

namespace {

// Light, camera and model all need this layer, or the camera would not show the model lit.
render::RenderLayers layer() {
    return render::RenderLayers::layer(stage_layer::kInfoStage);
}

// The camera a pick is shown with; a model file's is the orbit after set-up.
CameraPlace preset_for(const std::optional<InfoPick>& pick, const ModelBrowser& browser, bool setting_up) {
    // Monsters, classes and an empty pick share the figure preset at the end.
    if (pick && std::holds_alternative<InfoPick::Building>(pick->pick)) return kBuildingPreset;
    if (pick && std::holds_alternative<InfoPick::Model>(pick->pick))
        return setting_up ? kModelSetUpPreset : orbit(browser);
    return kFigurePreset;
}

}  // namespace

ecs::Transform CameraPlace::transform() const {
    return ecs::Transform::from_translation(eye).looking_at(target);
}

// The eye sits a quarter of the distance above the target, so zooming keeps the viewing slope of
// about 14 degrees. With distance 3.6 and no yaw or pan, the target is at height 0.9 and the eye
// at 1.8, 3.6 further along +Z; a yaw of a quarter turn puts it on the +X side.
CameraPlace orbit(const ModelBrowser& browser) {
    const float d = browser.distance;
    const glm::vec3 target{kStageCentre.x + browser.pan.x, 0.9f + browser.pan.y, kStageCentre.z};
    return {target + glm::vec3(d * std::sin(browser.yaw), 0.25f * d, d * std::cos(browser.yaw)), target};
}

ecs::Transform browser_transform(const ModelBrowser& browser) {
    ecs::Transform t = ecs::Transform::from_translation(kStageCentre + browser.t);
    // The product acts from right to left: about the fixed axes Z turns first and X last, which
    // equals turning about the model's own axes in the order X, Y, Z. The angles are radians.
    t.rotation = glm::angleAxis(browser.r.x, glm::vec3(1, 0, 0)) *
                 glm::angleAxis(browser.r.y, glm::vec3(0, 1, 0)) *
                 glm::angleAxis(browser.r.z, glm::vec3(0, 0, 1));
    t.scale = glm::vec3(browser.s);
    return t;
}

// Finds nothing while the camera's spawn is still queued, so callers must cope with an empty
// result.
std::optional<ecs::Entity> first_stage_camera(ecs::World& world) {
    for (auto [e, camera] : world.query<const render::Camera3d&>(ecs::With<InfoStageEntity>{}))
        return e;
    return std::nullopt;
}

void ensure_info_stage(ecs::World& world) {
    InfoStage& stage = world.resource_mut<InfoStage>();
    const auto* assets = world.get_resource<WorldAssets>();
    // Makes repeated calls cheap: nothing happens before the assets are there or once the image
    // exists.
    if (stage.image || !assets) return;
    const ModelBrowser& browser = world.resource<ModelBrowser>();
    const std::optional<InfoPick> pick = world.resource<InfoState>().pick;
    auto& cmd = world.commands();

    cmd.spawn(InfoStageEntity{}, layer(), stage_light(), ecs::Transform::from_xyz(604.0f, 8.0f, 606.0f));
    render::TargetHandle image = render_target(world, kStageImageSize);
    cmd.spawn(InfoStageEntity{}, layer(), render::Camera3d{}, stage_camera(image), render::Projection{},
              preset_for(pick, browser, true).transform());
    // Moved only after the camera has been given the handle. From here on update_info sees the
    // stage as ready.
    stage.image = std::move(image);
    // The camera just queued is not in the world yet: this first refresh places none, the screen's next
    // rebuild (the stage is ready now) does.
    refresh_stage(cmd, stage, *assets, world.get_resource<engine::assets::AssetServer>(), browser, pick,
                  first_stage_camera(world));
}

// Replaces the model even when the pick is the same. The old id is cleared at once, so the early
// returns below leave an empty stage and not an id of a despawned entity.
void refresh_stage(ecs::Commands& commands, InfoStage& stage, const WorldAssets& assets,
                   const engine::assets::AssetServer* loader, const ModelBrowser& browser,
                   const std::optional<InfoPick>& pick, std::optional<ecs::Entity> camera) {
    if (stage.model) commands.despawn(*stage.model);
    stage.model.reset();
    if (!pick) return;

    SceneHandle scene;
    ecs::Transform at = ecs::Transform::from_translation(kStageCentre);
    if (const auto* m = std::get_if<InfoPick::Model>(&pick->pick)) {
        // The index may be out of date after a rescan, and without an asset server there is
        // nothing to load from.
        if (m->index >= browser.entries.size() || !loader) return;
        // Entry paths are relative to the models folder: "a/b.glb" is loaded as "models/a/b.glb".
        scene = loader->load_scene(fmt::format("models/{}", browser.entries[m->index].path), 0);
        at = browser_transform(browser);
    } else if (const auto* c = std::get_if<InfoPick::Class>(&pick->pick)) {
        scene = assets.hero_for(c->name).scene;
    } else if (const auto* b = std::get_if<InfoPick::Building>(&pick->pick)) {
        switch (b->kind) {
            case shared::proto::HouseKind::Chapel:
                scene = assets.chapel;
                break;
            case shared::proto::HouseKind::Tavern:
                scene = assets.tavern;
                break;
            // Any other kind of building is shown with the small house.
            default:
                scene = assets.house_small;
                break;
        }
    } else if (const auto* k = std::get_if<InfoPick::Mob>(&pick->pick)) {
        scene = assets.mob_scene_for(k->kind);
    }
    stage.model = commands.spawn(InfoStageEntity{}, layer(), engine::assets::SceneRoot{std::move(scene)}, at);

    // Inserting replaces the camera's transform, so a change from a monster to a building also
    // changes the view.
    if (camera) commands.entity(*camera).insert(preset_for(pick, browser, false).transform());
}

// The angle is stored on the button, and update_info adds it to the yaw on a press. A radius of 15
// on a 30 pixel square makes it round.
ecs::Entity rotate_button(widgets::Parent parent, float angle, std::string_view text) {
    const ecs::Entity b = parent.spawn_child(ui::Node{.width = ui::px(30),
                                                      .height = ui::px(30),
                                                      .justify_content = ui::JustifyContent::Center,
                                                      .align_items = ui::AlignItems::Center},
                                             ui::BorderRadius::all(15), ui::BackgroundColor{palette::kButton},
                                             ui::Interaction::None, InfoRotateButton{angle});
    build::label(parent.at(b), std::string(text), {16, palette::kText});
    return b;
}

}  // namespace client::info
