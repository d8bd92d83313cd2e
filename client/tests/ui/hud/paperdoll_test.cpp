// The paper doll in the headless game: the stage is made once per opening of the character window,
// the camera follows the drag and the wheel within their bounds, the equipment follows the player's,
// and neither closing nor leaving the game leaves anything behind.
#include <gtest/gtest.h>

#include "client/src/ui/hud/character.hpp"
#include "client/src/ui/hud/paperdoll.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/weapon.hpp"
#include "client/tests/ui/hud/hud_fixture.hpp"
#include "engine/assets/instance.hpp"
#include "engine/render/render_plugin.hpp"

namespace client {
namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;
using engine::platform::MouseButton;

class Paperdoll : public test::HudFixture {
protected:
    PaperdollStage& stage() { return res<PaperdollStage>(); }
    void open(bool on) {
        res<HudFlags>().player_open = on;
        step(3);
    }
    size_t targets() { return world().resource<render::RenderTargets>().size(); }
    glm::vec3 camera_at() { return world().get<ecs::Transform>(*stage().camera)->translation; }
    void wheel(float y) {
        world().write_message(engine::platform::MouseWheel{engine::platform::MouseScrollUnit::Line, 0.0f, y});
        step();
    }
    // A left drag that starts on the picture and moves by `by` in `steps` frames.
    void drag(glm::vec2 by, int steps = 4) {
        const ecs::Entity image = one<PaperdollImage>();
        point_at(image);
        const glm::vec2 start = (rect(image).min + rect(image).max) * 0.5f;
        step();
        mouse(true);
        for (int i = 1; i <= steps; ++i) {
            point_at(start + by * (float(i) / float(steps)));
            step();
        }
        mouse(false);
    }
};

TEST_F(Paperdoll, OpeningSetsTheStageUpOnceInFrontOfTheModel) {
    const size_t baseline = targets();
    open(true);
    ASSERT_TRUE(stage().image && stage().camera && stage().model && stage().light);
    EXPECT_EQ(targets(), baseline + 1);
    EXPECT_EQ(world().resource<render::RenderTargets>().get(stage().image)->size, glm::uvec2(240, 320));
    const auto first = stage().image.id();
    step(5);
    EXPECT_EQ(stage().image.id(), first) << "not made again while open";
    EXPECT_EQ(all<PaperdollEntity>().size(), 3u);
    // Models face +Z: the camera starts on the +Z side, looking at the model's front.
    const glm::vec3 eye = camera_at();
    EXPECT_NEAR(eye.x, -600.0f, 1e-4);
    EXPECT_NEAR(eye.y, 1.742f, 1e-4);
    EXPECT_NEAR(eye.z, -596.4f, 1e-4);
    EXPECT_EQ(world().get<engine::ui::ImageNode>(one<PaperdollImage>())->render_target,
              render::ui_image_id(stage().image));
    // Until the snapshot lists the own character, the body is the warrior's.
    EXPECT_EQ(world().get<engine::assets::SceneRoot>(*stage().model)->scene.id(),
              world().resource<WorldAssets>().body_warrior.id());
}

TEST_F(Paperdoll, DragsAndWheelMoveTheCameraWithinTheirBounds) {
    open(true);
    drag({100.0f, 0.0f});
    EXPECT_NEAR(stage().yaw, 2.0f, 1e-4);
    drag({0.0f, -200.0f});
    EXPECT_FLOAT_EQ(stage().height, 0.8f) << "200 px up would be 1.0";
    drag({0.0f, 400.0f});
    EXPECT_FLOAT_EQ(stage().height, -0.6f);

    point_at(glm::vec2(5.0f, 5.0f));  // outside the picture
    for (int i = 0; i < 10; ++i)
        wheel(1.0f);
    point_at(one<PaperdollImage>());
    step(2);
    EXPECT_FLOAT_EQ(stage().distance, 3.6f) << "steps outside the picture are not applied, now or later";
    for (int i = 0; i < 10; ++i)
        wheel(1.0f);
    EXPECT_FLOAT_EQ(stage().distance, 1.8f);
    const auto [eye, target] = doll::camera_eye_target(stage());
    EXPECT_NEAR(glm::distance(camera_at(), eye), 0.0f, 1e-4);
}

TEST_F(Paperdoll, EquipmentFollowsThePlayerWithoutRebuildingTheModel) {
    open(true);
    const ecs::Entity model = *stage().model;
    res<PlayerData>().equipment = {{"MainHand", "Sword"}};
    step(2);
    EXPECT_EQ(stage().model, model);
    EXPECT_EQ(world().get<PreviewEquipment>(model)->equipment, res<PlayerData>().equipment);
}

TEST_F(Paperdoll, ClosingAndLeavingLeaveNothingBehindAndKeepTheView) {
    const size_t baseline = targets(), meshes = world().resource<render::Meshes>().size();
    for (int i = 0; i < 4; ++i) {
        open(true);
        stage().yaw = 1.5f;
        open(false);
        EXPECT_TRUE(all<PaperdollEntity>().empty());
        EXPECT_FALSE(stage().image);
        EXPECT_EQ(targets(), baseline);
        EXPECT_EQ(world().resource<render::Meshes>().size(), meshes);
        EXPECT_EQ(stage().yaw, 1.5f);
    }
    open(true);
    go_to(AppState::Login);  // a screen without a stage of its own
    step();
    EXPECT_TRUE(all<PaperdollEntity>().empty());
    EXPECT_FALSE(stage().image || stage().camera || stage().model || stage().light);
    EXPECT_EQ(targets(), baseline);
    // The next game: a window open on its first frame gets its stage.
    res<HudFlags>().player_open = true;
    go_to(AppState::Game);
    res<HudFlags>().player_open = true;
    step();
    EXPECT_TRUE(stage().image);
    EXPECT_EQ(all<PaperdollEntity>().size(), 3u);
}

}  // namespace
}  // namespace client
