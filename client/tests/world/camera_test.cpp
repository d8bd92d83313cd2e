// The game camera: start-up pose, following the own character, wheel zoom and the offset switch.
#include <gtest/gtest.h>

#include "client/src/main.hpp"
#include "client/src/world/camera.hpp"
#include "client/src/world/entities.hpp"
#include "client/tests/support/headless.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/input.hpp"

namespace client {
namespace {

namespace ecs = engine::ecs;
using engine::platform::MouseWheel;

// Each test gets a new app. SetUp clears both environment switches before the app is assembled, so
// a value left in the developer's shell cannot shift the expected poses and zoom values.
class Camera : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("VELMORA_CAM_OFF");
        ::unsetenv("VELMORA_ZOOM");
        test::assemble_headless(app);
    }
    ecs::World& w() { return app.world(); }
    // Setting NextState only asks for the change; the update that follows carries it out.
    void go_to(AppState s) {
        w().resource_mut<ecs::NextState<AppState>>().set(s);
        app.update();
    }
    ecs::Transform camera() {
        // The entity comes first in the tuple, so the transform is element 1. Without a single
        // match the test fails but continues with an identity transform.
        auto c = w().query<const ecs::Transform&>(ecs::With<GameCamera>{}).single();
        EXPECT_TRUE(c);
        return c ? std::get<1>(*c) : ecs::Transform{};
    }
    void expect_looks_at(const ecs::Transform& t, glm::vec3 target) {
        const glm::vec3 dir = glm::normalize(target - t.translation);
        EXPECT_NEAR(glm::distance(t.forward(), dir), 0.0f, 1e-5f);
        EXPECT_NEAR(t.right().y, 0.0f, 1e-5f) << "no roll";
    }
    // The steps are written before one update, so a frame can receive several wheel messages; an
    // empty list just runs a frame.
    float wheel(std::initializer_list<float> steps) {
        for (float y : steps)
            w().write_message(MouseWheel{.y = y});
        app.update();
        return w().resource<CameraZoom>().value;
    }
    ecs::App app;
};

TEST_F(Camera, StartsOverThePlazaAndFollowsTheOwnCharacter) {
    ecs::Transform t = camera();
    EXPECT_EQ(t.translation, glm::vec3(169.9f, 22.0f, 509.9f));
    expect_looks_at(t, {160, 0, 500});

    go_to(AppState::Game);
    app.update();
    // In the game the camera sits at target + (9.9, 20, 9.9) and looks 0.6 above the target. With
    // the character at (162, 0.5, 502) this gives (171.9, 20.5, 511.9), looking at height 1.1.
    t = camera();
    EXPECT_NEAR(glm::distance(t.translation, glm::vec3(169.9f, 20.0f, 509.9f)), 0.0f, 1e-4f)
        << "no own character";
    expect_looks_at(t, {160, 0.6f, 500});

    const ecs::Entity me = w().spawn(LocalPlayer{}, ecs::Transform::from_xyz(162, 0.5f, 502));
    app.update();
    t = camera();
    EXPECT_NEAR(glm::distance(t.translation, glm::vec3(171.9f, 20.5f, 511.9f)), 0.0f, 1e-4f);
    expect_looks_at(t, {162, 1.1f, 502});
    EXPECT_EQ(t.scale, glm::vec3(1));

    // Zoom scales the whole offset, height included: 20 * 1.5 = 30 above the character.
    w().resource_mut<CameraZoom>().value = 1.5f;
    app.update();
    EXPECT_NEAR(
        glm::distance(camera().translation, glm::vec3(162 + 9.9f * 1.5f, 0.5f + 30.0f, 502 + 9.9f * 1.5f)),
        0.0f, 1e-4f);

    // Two own characters are ambiguous: back to the plaza.
    w().spawn(LocalPlayer{}, ecs::Transform::from_xyz(10, 0, 10));
    w().resource_mut<CameraZoom>().value = 1.0f;
    app.update();
    EXPECT_NEAR(glm::distance(camera().translation, glm::vec3(169.9f, 20.0f, 509.9f)), 0.0f, 1e-4f);

    // Leaving keeps the last pose.
    w().despawn(me);
    const glm::vec3 last = camera().translation;
    go_to(AppState::Characters);
    app.update();
    EXPECT_EQ(camera().translation, last);
}

TEST_F(Camera, WheelZoomsInStepsClampedOnlyInTheGame) {
    EXPECT_EQ(wheel({-3}), 1.0f) << "not in the game";
    go_to(AppState::Game);
    // One wheel step takes 0.08 off the zoom. Six more from 0.92 would reach 0.44, so the lower
    // limit 0.6 holds.
    EXPECT_NEAR(wheel({1}), 0.92f, 1e-6f);
    EXPECT_NEAR(wheel({1, 1, 1, 1, 1, 1}), 0.6f, 1e-6f);
    w().resource_mut<CameraZoom>().value = 1.0f;
    EXPECT_NEAR(wheel({-3, -3, -3, -3, -3}), 1.8f, 1e-6f) << "each step clamped";
    // Clamping just the final sum would give 1.8 + 0.24 - 0.4 = 1.64 here, so this tells the two
    // ways apart.
    EXPECT_NEAR(wheel({-3, 5}), 1.4f, 1e-6f) << "clamped at 1.8 first, then down by 0.4";
    // A start value from the developer switch holds until the first wheel step clamps it.
    w().resource_mut<CameraZoom>().value = 0.2f;
    EXPECT_EQ(wheel({}), 0.2f);
    EXPECT_NEAR(wheel({-1}), 0.6f, 1e-6f);
}

TEST(CameraOffset, ThreeNumbersOrTheDefault) {
    struct Case {
        const char* text;
        std::optional<glm::vec3> want;
    };
    // Pieces that are not finite numbers are skipped and exactly three must remain: "1,x,2,3"
    // passes, while "1,2,3x" is left with two. The 1e-30 row passes because the horizontal part is
    // refused when both values are zero, not when it is merely tiny.
    const Case cases[] = {
        {"12,30,8", glm::vec3(12, 30, 8)},
        {" 12 , 30 ,8 ", glm::vec3(12, 30, 8)},
        {"1,x,2,3", glm::vec3(1, 2, 3)},
        {"-1.5, 2e1, 0", glm::vec3(-1.5f, 20, 0)},
        {"1,2", std::nullopt},
        {"1,2,3,4", std::nullopt},
        {"", std::nullopt},
        {"1,2,3x", std::nullopt},
        {"1,nan,2,3", glm::vec3(1, 2, 3)},
        {"inf,2,3", std::nullopt},
        // Without a horizontal part the movement keys would have no direction.
        {"0,20,0", std::nullopt},
        {"-0, 5, 0.0", std::nullopt},
        {"0,20,1e-30", glm::vec3(0, 20, 1e-30f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(camera::parse_cam_offset(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
}  // namespace client
