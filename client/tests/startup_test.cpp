// Start-up's own assembly, run headless against a scripted server on loopback with the generated asset
// folder: what a player sees move in the running client.
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "client/src/main.hpp"
#include "client/src/world/anim.hpp"
#include "client/src/world/entities.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "client/tests/support/vulkan.hpp"
#include "engine/anim/player.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "shared/src/map.hpp"

namespace client::test {
namespace {

namespace ecs = engine::ecs;
using SM = shared::proto::ServerMessage;

class StartupRun : public AppFixture {
protected:
    void SetUp() override {
        clear_dev_env();
        build_with_assets(VELMORA_ASSET_DIR);
    }
    // Logs in and selects a character the way the server answers the menus.
    void enter_game() {
        connect();
        go_to(AppState::Login);
        deliver({SM::ConnectOk{"0.19.0", false}, SM::LoginOk{{{"Hero", "Warrior", 1, {}}}, false, 4}});
        ASSERT_EQ(state(), AppState::Characters);
        res<Session>().character = "Hero";
        deliver({SM::SelectCharacterOk{}});
        ASSERT_EQ(state(), AppState::Game);
    }
    // Another player `x` tiles east of the spawn point.
    void send_walker_at(float x, bool full) {
        shared::proto::WorldSnapshot snap;
        snap.full = full;
        shared::proto::CharacterSnapshot c;
        c.key = "bob:walker";
        c.account = "bob";
        c.name = "Walker";
        c.class_ = "Warrior";
        c.level = 1;
        c.position = {float(shared::map::SPAWN_TILE.x) + x, float(shared::map::SPAWN_TILE.y)};
        c.direction = {1.0f, 0.0f};
        c.facing = 1.5708f;
        c.health = c.max_health = 100;
        snap.characters.emplace(c.key, c);
        deliver({SM::WorldState{std::move(snap)}});
    }
    // The local rotations of every joint the walker's animation player drives.
    std::vector<glm::quat> walker_pose() {
        std::vector<glm::quat> pose;
        for (auto [e, id, ctl] : world().query<const EntityId&, const AnimCtl&>()) {
            const auto* p = id.as<EntityId::Player>();
            if (!p || p->key != "bob:walker" || !ctl.player) continue;
            const auto* targets = world().get<engine::anim::AnimationTargets>(*ctl.player);
            if (!targets) continue;
            for (ecs::Entity joint : targets->by_node)
                if (const auto* t = world().get<ecs::Transform>(joint)) pose.push_back(t->rotation);
        }
        return pose;
    }
};

TEST_F(StartupRun, WalkingCharacterMovesItsJointsFromFrameToFrame) {
    enter_game();
    float x = 0.0f;
    send_walker_at(x, true);
    // Models arrive from the loader threads; the walker keeps walking meanwhile.
    bool walking = false;
    for (int i = 0; i < 200 && !walking; ++i) {
        res<engine::assets::AssetServer>().wait_idle();
        send_walker_at(x += 0.05f, false);
        for (auto [e, id, ctl] : world().query<const EntityId&, const AnimCtl&>())
            if (id.as<EntityId::Player>() && ctl.state == AnimCtl::Walk && !walker_pose().empty())
                walking = true;
    }
    ASSERT_TRUE(walking) << "the walker's model loaded and picked its walk clip";

    std::vector<glm::quat> before = walker_pose();
    size_t frames_with_motion = 0;
    for (int frame = 0; frame < 6; ++frame) {
        send_walker_at(x += 0.05f, false);
        const std::vector<glm::quat> now = walker_pose();
        ASSERT_EQ(now.size(), before.size());
        bool moved = false;
        for (size_t j = 0; j < now.size(); ++j)
            moved |= std::abs(glm::dot(now[j], before[j])) < 0.99999f;
        frames_with_motion += moved ? 1 : 0;
        before = now;
    }
    EXPECT_EQ(frames_with_motion, 6u) << "the walk clip advances every frame";
}

// The sleep that holds the frame rate comes after the picture is drawn and presented, never before it.
TEST(StartupAssembly, FrameLimiterRunsLastInTheFrame) {
    client::test::keep_software_driver_loaded();
    clear_dev_env();
    for (Display display : {Display::None, Display::Offscreen}) {
        ecs::App app;
        AppSetup setup = headless_setup();
        setup.display = display;
        setup.offscreen_size = {32, 32};
        assemble(app, Options{}, setup);
        const std::vector<std::string> render = app.schedule(ecs::Render).order();
        ASSERT_FALSE(render.empty());
        EXPECT_EQ(render.back(), "client::frame_limiter");
        if (display == Display::Offscreen) {
            EXPECT_NE(std::find(render.begin(), render.end(), "render_system"), render.end());
        }
        for (ecs::ScheduleLabel earlier : {ecs::Update, ecs::Last, ecs::PostUpdate}) {
            const auto names = app.schedule(earlier).order();
            EXPECT_EQ(std::find(names.begin(), names.end(), "client::frame_limiter"), names.end());
        }
    }
}

}  // namespace
}  // namespace client::test
