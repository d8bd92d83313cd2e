// The information screen's 3D stage stepped headless with the generated asset folder, driven by clicks:
// set up once per visit and only with the world's assets, the model and camera per pick, the turn
// buttons, the model browser's orbit, and every store back where it was after many visits.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/quaternion.hpp>

#include "client/src/stage_layers.hpp"
#include "client/src/ui/screens/info.hpp"
#include "client/src/ui/screens/info_stage.hpp"
#include "client/src/world/assets.hpp"
#include "client/tests/screens_driver.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/scene.hpp"
#include "engine/assets/server.hpp"
#include "engine/render/render_plugin.hpp"

namespace client {
namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;
using engine::assets::AssetServer;
using engine::ecs::Entity;
using shared::proto::HouseKind;
using shared::proto::MobKind;
constexpr float kPi = std::numbers::pi_v<float>;

class InfoStageTest : public test::ScreensFixture {
protected:
    void SetUp() override {
        test::clear_dev_env();
        build_with_assets(VELMORA_ASSET_DIR);
        settle();
    }
    // Lets requested models load and their instances spawn.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            step();
            res<AssetServer>().wait_idle();
        }
        step(2);
    }
    void enter() {
        click("Info");
        ASSERT_EQ(state(), AppState::Info);
    }
    void leave() {
        click("Back");
        ASSERT_EQ(state(), AppState::Intro);
    }
    InfoStage& stage() { return res<InfoStage>(); }
    InfoState& info() { return res<InfoState>(); }
    ModelBrowser& browser() { return res<ModelBrowser>(); }
    const WorldAssets& assets() { return world().resource<WorldAssets>(); }

    std::vector<Entity> cameras() {
        std::vector<Entity> out;
        for (auto [e, c] : world().query<const render::Camera&>(ecs::With<InfoStageEntity>{}))
            out.push_back(e);
        return out;
    }
    void expect_camera(const info::CameraPlace& want) {
        const auto all = cameras();
        ASSERT_EQ(all.size(), 1u);
        const auto* t = world().get<ecs::Transform>(all[0]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(t->translation[i], want.eye[i], 1e-4f) << "eye axis " << i;
        const glm::vec3 look = glm::normalize(want.target - want.eye);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(t->forward()[i], look[i], 1e-4f) << "view axis " << i;
    }
    size_t stage_models() {
        size_t n = 0;
        for (Entity e : all_with<InfoStageEntity>())
            n += world().has<engine::assets::SceneRoot>(e);
        return n;
    }
    std::optional<uint64_t> model_scene() {
        if (!stage().model) return std::nullopt;
        const auto* root = world().get<engine::assets::SceneRoot>(*stage().model);
        return root ? std::optional(root->scene.id().value) : std::nullopt;
    }
    // Two model files of the generated folder, as the model browser lists them (entering the screen
    // lists the whole folder, so this comes after).
    void list_models() {
        browser().entries = {{"items/dagger_04.glb", 0}, {"items/staff_04.glb", 0}};
        for (const auto& e : browser().entries)
            ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(VELMORA_ASSET_DIR) / "models" / e.path))
                << e.path;
    }
    struct Stores {
        size_t targets, meshes, images, scenes;
        bool operator==(const Stores&) const = default;
        friend std::ostream& operator<<(std::ostream& o, const Stores& s) {
            return o << "targets " << s.targets << ", meshes " << s.meshes << ", images " << s.images
                     << ", scenes " << s.scenes;
        }
    };
    Stores stores() {
        return {world().resource<render::RenderTargets>().size(), world().resource<render::Meshes>().size(),
                world().resource<render::Images>().size(),
                world().resource<AssetServer>().count<engine::assets::Scene>()};
    }
};

TEST_F(InfoStageTest, SetUpOncePerVisitOnItsOwnLayerAndStoresBackAtBaselineAfterwards) {
    // The world's own models reach the renderer's mesh store when first shown and stay there with the
    // world's assets; every other count returns to where it was before the first visit.
    Stores baseline = stores();
    for (int visit = 0; visit < 4; ++visit) {
        SCOPED_TRACE(visit);
        enter();
        list_models();  // files no other part of the client loads
        ASSERT_TRUE(stage().image);
        EXPECT_EQ(stores().targets, baseline.targets + 1);
        EXPECT_EQ(world().resource<render::RenderTargets>().get(*stage().image)->size, glm::uvec2(300, 300));
        // Light, camera and model, all on the stage's layer; the camera draws into the image.
        size_t lights = 0, models = 0;
        for (auto [e, marker] : world().query<const InfoStageEntity&>()) {
            EXPECT_EQ(*world().get<render::RenderLayers>(e),
                      render::RenderLayers::layer(stage_layer::kInfoStage));
            lights += world().has<render::PointLightComponent>(e);
            models += world().has<engine::assets::SceneRoot>(e);
        }
        EXPECT_EQ(lights, 1u);
        EXPECT_EQ(models, 1u);
        ASSERT_EQ(cameras().size(), 1u);
        EXPECT_EQ(world().get<render::Camera>(cameras()[0])->target, *stage().image);
        EXPECT_EQ(world().get<engine::ui::ImageNode>(one<InfoStageImage>())->render_target,
                  render::ui_image_id(*stage().image));

        // Picks on every tab, model files included, each loading and spawning its model.
        for (const char* pick :
             {"Orc", "Lich", "Classes", "Rogue", "Buildings", "Chapel", "Tavern", "Models"}) {
            click(pick);
            settle();
        }
        info().pick = InfoPick{InfoPick::Model{1}};  // another file
        settle();
        EXPECT_EQ(stores().targets, baseline.targets + 1) << "the image is made once per visit";
        EXPECT_EQ(cameras().size(), 1u);
        click("Mobs");
        leave();
        step();
        EXPECT_TRUE(all_with<InfoStageEntity>().empty());
        EXPECT_FALSE(stage().image);
        EXPECT_FALSE(stage().model);
        if (visit == 0) baseline.meshes = stores().meshes;
        EXPECT_EQ(stores(), baseline);
    }
}

TEST_F(InfoStageTest, NothingIsSetUpWithoutTheWorldsAssets) {
    world().remove_resource<WorldAssets>();
    enter();
    step(5);
    EXPECT_TRUE(all_with<InfoStageEntity>().empty());
    EXPECT_FALSE(stage().image);
    EXPECT_TRUE(world().get<engine::ui::ImageNode>(one<InfoStageImage>())->is_default());
    EXPECT_EQ(info().pick, (InfoPick{InfoPick::Mob{MobKind::Skeleton}}))
        << "the screen works without a stage";
}

TEST_F(InfoStageTest, ModelAndCameraFollowThePick) {
    enter();
    list_models();
    EXPECT_EQ(model_scene(), assets().mob_scene_for(MobKind::Skeleton).id().value);
    expect_camera(info::kFigurePreset);

    // The stage loads a file by its path and shares what is loaded already.
    const SceneHandle dagger = res<AssetServer>().load_scene("models/items/dagger_04.glb", 0);
    const SceneHandle staff = res<AssetServer>().load_scene("models/items/staff_04.glb", 0);
    struct Case {
        const char* click;  // a tab or an entry
        uint64_t scene;
        info::CameraPlace camera;
        std::optional<InfoPick> pick = {};  // made directly instead of the click
    };
    const Case cases[] = {
        {"Buildings", assets().house_small.id().value, info::kBuildingPreset},
        {"Tavern", assets().tavern.id().value, {{600, 6, 612}, {600, 0.6f, 600}}},
        {"Mobs", assets().mob_scene_for(MobKind::Skeleton).id().value, info::kFigurePreset},
        {"Orc", assets().mob_scene_for(MobKind::Orc).id().value, {{600, 1.8f, 603.4f}, {600, 0.85f, 600}}},
        {"Classes", assets().body_warrior.id().value, info::kFigurePreset},
        {"Priest", assets().body_priest.id().value, info::kFigurePreset},
        {"Models", dagger.id().value, {{600, 1.8f, 603.6f}, {600, 0.9f, 600}}},
        {"the second model file",
         staff.id().value,
         {{600, 1.8f, 603.6f}, {600, 0.9f, 600}},
         InfoPick{InfoPick::Model{1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        browser().spin = false;  // the models' orbit at yaw 0
        const std::optional<Entity> before = stage().model;
        if (c.pick) {
            info().pick = c.pick;
            step(3);
        } else {
            click(c.click);
        }
        ASSERT_TRUE(stage().model);
        EXPECT_EQ(model_scene(), c.scene);
        if (before) {
            EXPECT_FALSE(world().alive(*before)) << "the old model goes with the refresh";
        }
        EXPECT_EQ(stage_models(), 1u);
        expect_camera(c.camera);
    }
}

TEST_F(InfoStageTest, ModelsTabOrbitsTheCameraAndShowsTheBrowsersTransform) {
    enter();
    list_models();
    click("Models");
    ModelBrowser& b = browser();
    b.spin = false;
    b.yaw = kPi / 2;
    b.distance = 2.0f;
    b.pan = {1.0f, 0.5f};
    b.t = {0.1f, 0.2f, 0.3f};
    b.r = {0.3f, 0.0f, kPi / 2};
    b.s = 2.0f;
    step(2);
    // A quarter turn puts the eye on +X of the target, a quarter of the distance above it.
    expect_camera({{603, 1.9f, 600}, {601, 1.4f, 600}});
    const auto* t = world().get<ecs::Transform>(*stage().model);
    EXPECT_NEAR(glm::distance(t->translation, glm::vec3(600.1f, 0.2f, 600.3f)), 0.0f, 1e-4f);
    EXPECT_EQ(t->scale, glm::vec3(2.0f));
    // X first, then Z about the turned frame: the model's +Z ends up tipped by 0.3 about +X, and its
    // +X is carried to where a quarter turn about the tipped Z puts it.
    const glm::quat want =
        glm::angleAxis(0.3f, glm::vec3(1, 0, 0)) * glm::angleAxis(kPi / 2, glm::vec3(0, 0, 1));
    EXPECT_NEAR(std::abs(glm::dot(t->rotation, want)), 1.0f, 1e-5f);

    // The turn buttons orbit the camera here; the figures' turn stays.
    const float figures = info().yaw;
    click("<");
    EXPECT_NEAR(b.yaw, kPi / 2 + kPi / 4, 1e-5f);
    EXPECT_EQ(info().yaw, figures);

    // Leaving puts the view and the transform back; the list stays.
    leave();
    EXPECT_EQ(b.yaw, 0.0f);
    EXPECT_EQ(b.distance, 3.6f);
    EXPECT_EQ(b.pan, glm::vec2(0.0f));
    EXPECT_EQ(b.t, glm::vec3(0.0f));
    EXPECT_EQ(b.r, glm::vec3(0.0f));
    EXPECT_EQ(b.s, 1.0f);
    EXPECT_TRUE(b.spin);
    EXPECT_EQ(b.entries.size(), 2u);
}

TEST_F(InfoStageTest, TurnButtonsAddTheirAngleToTheSteadyTurn) {
    enter();
    click("Orc");
    const float at = info().yaw;
    const Entity model = *stage().model;
    for (int i = 0; i < 3; ++i)
        click("<");
    // Each click is three frames of steady turning.
    const float want = at + 3 * kPi / 4 + 9 * 0.5f / 60.0f;
    EXPECT_NEAR(info().yaw, want, 1e-4f);
    const glm::quat r = world().get<ecs::Transform>(model)->rotation;
    EXPECT_NEAR(std::abs(glm::dot(r, glm::angleAxis(want, glm::vec3(0, 1, 0)))), 1.0f, 1e-5f);
}

TEST_F(InfoStageTest, AModelPickOutsideTheListSpawnsNothing) {
    enter();
    list_models();
    const Entity old = *stage().model;
    ecs::Commands commands(world());
    info::refresh_stage(commands, stage(), assets(), &res<AssetServer>(), browser(),
                        InfoPick{InfoPick::Model{2}}, info::first_stage_camera(world()));
    commands.apply();
    EXPECT_FALSE(world().alive(old));
    EXPECT_FALSE(stage().model);
    EXPECT_EQ(stage_models(), 0u);
}

}  // namespace
}  // namespace client
