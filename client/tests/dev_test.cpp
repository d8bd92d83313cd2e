/*
 * Checks the developer switches, the startup texts, the asset folder search, the profile report
 * and the auto-login. The parsers are called directly, while the switches that act on a running
 * client are set as environment variables before the app is assembled. Because the environment
 * belongs to the whole process, the tests clear it so that one test's switches do not reach the
 * next. The auto-login test plays the server itself and answers one request at a time to lead the
 * client from login into the game.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "client/src/dev.hpp"
#include "client/src/main.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/world/camera.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "client/tests/support/vulkan.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/render_plugin.hpp"

namespace {
using namespace client;
using client::test::AppFixture;
using shared::proto::ClientMessage;
using SM = shared::proto::ServerMessage;

TEST(DevSwitches, ParseAutologin) {
    struct Case {
        const char* value;
        std::optional<AutoLoginCreds> want;
    };
    // The value is split at its first two colons, so a further colon stays in the character name.
    // At least one colon and a non-empty account are required, while the password may be empty.
    const Case cases[] = {
        {"alice:", AutoLoginCreds{"alice", "", ""}},
        {"alice:pw", AutoLoginCreds{"alice", "pw", ""}},
        {"alice:pw:Bob", AutoLoginCreds{"alice", "pw", "Bob"}},
        {"alice:pw:Bob:x", AutoLoginCreds{"alice", "pw", "Bob:x"}},
        {":pw", std::nullopt},
        {"alice", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dev::parse_autologin(c.value), c.want) << c.value;
}

TEST(DevSwitches, ParseSecondsAcceptsOnlyFiniteNumbers) {
    struct Case {
        const char* value;
        std::optional<float> want;
    };
    // The whole text must be the number: a leading plus is fine, a space on either side is not.
    // "1e99" is a valid number but too large for a float, so it is refused like "inf".
    const Case cases[] = {{"5", 5.0f},           {"0.25", 0.25f},       {"-3", -3.0f},
                          {"+2", 2.0f},          {"1e1", 10.0f},        {"ten", std::nullopt},
                          {" 5", std::nullopt},  {"5 ", std::nullopt},  {"", std::nullopt},
                          {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e99", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(dev::parse_seconds(c.value), c.want) << c.value;
}

TEST(DevSwitches, ParseOpen) {
    // Names are trimmed and unknown ones such as "foo" are ignored. Case matters, so "Admin" below
    // opens nothing.
    const auto p = dev::parse_open(" inventory , player ,foo");
    EXPECT_TRUE(p.inventory);
    EXPECT_TRUE(p.player);
    EXPECT_FALSE(p.admin);
    EXPECT_FALSE(dev::parse_open("Admin").admin);
}

TEST(Startup, BuildStringAndBanner) {
    EXPECT_EQ(build_string(), "C123S57");
    EXPECT_EQ(banner_text("C123S57", "/opt/v", "/opt/v/assets"),
              "VelmoraGame client build C123S57 starting\nexe_dir: /opt/v\nasset_dir: /opt/v/assets\n"
              "platform: linux x86_64");
}

TEST(Startup, AssetFolderSearch) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("velmora_assets_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "work" / "client" / "assets" / "models");
    fs::create_directories(root / "bin" / "assets");
    std::ofstream(root / "bin" / "assets" / "models");  // a file named "models" counts too
    // The current folder is shared by the whole process, so it is put back before the test tree is
    // removed; otherwise later tests would run from a deleted folder.
    const fs::path old = fs::current_path();
    fs::current_path(root / "work");
    // Both candidates exist here, which shows that the folder beside the executable wins over the
    // one under the current folder.
    EXPECT_EQ(find_asset_dir(root / "bin"), root / "bin" / "assets");
    EXPECT_EQ(find_asset_dir(root / "elsewhere"), fs::path("client/assets"));
    EXPECT_EQ(find_asset_dir(""), fs::path("client/assets"));
    fs::current_path(root);
    // Neither "client/assets" nor "assets" exists under the root, so this is the fallback,
    // returned without a check that it is there.
    EXPECT_EQ(find_asset_dir(root / "elsewhere"), fs::path("assets"));
    fs::current_path(old);
    fs::remove_all(root);
}

TEST(Profiler, ReportLines) {
    // One call here and 119 in the loop make 120 calls of 300 us, the 36.0 ms total expected
    // below.
    dev::record_system_time("client::net::net_poll_system", std::chrono::microseconds(300));
    for (int i = 0; i < 119; ++i)
        dev::record_system_time("client::net::net_poll_system", std::chrono::microseconds(300));
    for (int i = 0; i < 40; ++i)
        dev::record_system_time(fmt::format("s{}", i), std::chrono::microseconds(i));
    FrameDiagnostics frames;
    frames.frame_ms = {10.0, 10.0};
    // Values are in milliseconds: 0.25 is reported as 250 us. "other" is the largest but is left
    // out, as it does not end in an elapsed time name.
    RenderDiagnostics render{{{"main_pass/elapsed_cpu", 0.25}, {"other", 9.0}, {"shadow/elapsed_gpu", 1.5}}};
    const auto lines = dev::profile_report(frames, render, {.all = 7});
    // One summary line, two render lines and 15 system lines, although 41 systems were recorded:
    // the system list is cut to the 15 most costly.
    ASSERT_EQ(lines.size(), 1u + 2u + 15u);
    EXPECT_EQ(lines[0],
              "[profile] 100 fps 10.00 ms | ents 7 cam 0 pl 0 dl 0 mesh 0 vis 0 text 0 uinode 0 anim 0");
    EXPECT_EQ(lines[1], "[profile]         1500 us  shadow/elapsed_gpu");
    EXPECT_EQ(lines[2], "[profile]          250 us  main_pass/elapsed_cpu");
    // The system is shown by the last part of its path, without "client::net::".
    EXPECT_EQ(lines[3], "[profile]      36.0 ms total  120x net_poll_system");
    EXPECT_TRUE(dev::profile_report(frames, {}, {}).size() == 1u) << "each report empties the system times";
}

// The profile counts point lights, and as visible what the renderer's view really drew after culling.
TEST(ProfileCounts, PointLightsAndWhatTheViewDrew) {
    client::test::keep_software_driver_loaded();
    client::test::clear_dev_env();
    namespace render = engine::render;
    namespace ecs = engine::ecs;
    ecs::App app;
    AppSetup setup = client::test::headless_setup();
    setup.display = Display::Offscreen;
    setup.offscreen_size = {32, 32};
    client::test::assemble_headless(app, {}, {}, setup);
    auto& w = app.world();
    ASSERT_TRUE(w.get_resource<render::RenderContext>()) << "no Vulkan device";
    app.update();
    // The app spawns entities of its own, so the checks compare against this count instead of
    // fixed numbers.
    const dev::EntityCounts before = dev::count_entities(w);

    auto cam = w.query<const ecs::GlobalTransform&, const render::Camera&>().single();
    ASSERT_TRUE(cam);
    // Column 3 of the camera matrix is its position and column 2 its backward axis, since a camera
    // looks along its negative Z. Hence the minus sign in the forward direction.
    const glm::mat4 eye = std::get<1>(*cam).matrix;
    const glm::vec3 at = glm::vec3(eye[3]);
    const glm::vec3 ahead = -glm::normalize(glm::vec3(eye[2]));
    const auto cube = w.resource_mut<render::Meshes>().add(render::make_cuboid(glm::vec3(0.5f)));
    const auto material = w.resource_mut<render::StandardMaterials>().add(render::StandardMaterial{});
    for (float side : {1.0f, -1.0f})  // one in front of the camera, one behind it
        w.spawn(render::Mesh3d{cube}, render::MeshMaterial3d{material},
                ecs::Transform::from_translation(at + side * 5.0f * ahead));
    w.spawn(render::PointLightComponent{}, ecs::Transform::from_translation(at + 3.0f * ahead));
    app.update();
    app.update();
    const dev::EntityCounts after = dev::count_entities(w);
    EXPECT_EQ(after.meshes, before.meshes + 2);
    EXPECT_EQ(after.point_lights, before.point_lights + 1);
    EXPECT_EQ(after.visible, before.visible + 1) << "the cube behind the camera is culled";
}

TEST(DevPlugin, ZoomSwitchIsClamped) {
    client::test::clear_dev_env();
    // The zoom is held between 0.2 and 1.8, so 5 becomes 1.8 and 0.05 becomes 0.2. A value that is
    // no number leaves it at 1.0.
    for (auto [value, want] : {std::pair{"5", 1.8f}, {"0.05", 0.2f}, {"1.2", 1.2f}, {"x", 1.0f}}) {
        ::setenv("VELMORA_ZOOM", value, 1);
        // A new app for each value, because the switch is read while the app is assembled.
        engine::ecs::App app;
        assemble(app, Options{}, client::test::headless_setup());
        EXPECT_FLOAT_EQ(app.world().resource<CameraZoom>().value, want) << value;
    }
    ::unsetenv("VELMORA_ZOOM");
}

// The auto-login walks the menus against a scripted server: create account and log in, create the
// default character, select it once the new list holds it, then open the panels named by the switches.
class AutoLoginRun : public AppFixture {
protected:
    void SetUp() override {
        client::test::clear_dev_env();
        ::setenv("VELMORA_AUTOLOGIN", "Tester:secret", 1);
        ::setenv("VELMORA_ADDR", peer_.addr().c_str(), 1);
        ::setenv("VELMORA_OPEN", "inventory, admin", 1);
        // The build comes last, after the variables are set, so that the app finds the switches
        // and the scripted server's address.
        build();
    }
    void TearDown() override { client::test::clear_dev_env(); }

    // Steps until the client has sent something, and returns it.
    std::vector<ClientMessage> next_requests() {
        // Gives up after 500 steps and returns an empty list, which then fails the caller's size
        // check instead of hanging the test.
        std::vector<ClientMessage> got;
        for (int i = 0; i < 500 && got.empty(); ++i) {
            step();
            got = peer_.receive(std::chrono::milliseconds(2));
            // The character screen asks for the list on entry; that is not auto-login's doing.
            std::erase(got, ClientMessage(ClientMessage::ListCharacters{}));
        }
        return got;
    }
};

TEST_F(AutoLoginRun, ReachesTheGame) {
    ASSERT_TRUE(peer_.accept());
    ASSERT_TRUE(step_until([&] { return state() == AppState::Login; }));
    peer_.send(SM::ConnectOk{"0.19.0", true});

    auto got = next_requests();
    // The two requests may arrive in separate reads, so a second round is made only when the first
    // brought fewer than two.
    if (got.size() < 2) {
        auto more = next_requests();
        got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_EQ(got.size(), 2u);
    // The login follows the account request without waiting for an answer: the server has sent
    // nothing in between.
    EXPECT_EQ(got[0], ClientMessage(ClientMessage::CreateAccount{"Tester", "secret"}));
    EXPECT_EQ(got[1], ClientMessage(ClientMessage::Login{"Tester", "secret"}));
    EXPECT_EQ(world().resource<Session>().account, "Tester");

    // The account comes with an empty character list and the switch names no character, so the
    // client asks for the default one.
    peer_.send(SM::CreateAccountOk{{}, false, 4});
    ASSERT_TRUE(step_until([&] { return state() == AppState::Characters; }));
    got = next_requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], ClientMessage(ClientMessage::CreateCharacter{"Prof", "Warrior"}));

    peer_.send(SM::CreateCharacterOk{});
    peer_.send(SM::CharacterList{{{"Prof", "Warrior", 1, {}}}, 4, {}});
    // The selection needs the list that holds the new character, which is why the server sends
    // that list right after the confirmation.
    got = next_requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], ClientMessage(ClientMessage::SelectCharacter{"Prof"}));
    EXPECT_EQ(world().resource<Session>().character, "Prof");
    EXPECT_EQ(world().resource<Session>().selected_index, 0u);

    peer_.send(SM::SelectCharacterOk{});
    ASSERT_TRUE(step_until([&] { return state() == AppState::Game; }));
    step(2);
    const auto& flags = world().resource<HudFlags>();
    EXPECT_TRUE(flags.inventory_open);
    EXPECT_TRUE(flags.admin_open);
    EXPECT_FALSE(flags.player_open);
    EXPECT_FALSE(flags.tune_open);
    EXPECT_TRUE(peer_.receive(std::chrono::milliseconds(50)).empty()) << "each request goes out once";
}

// With a fixed step of 0.1 s the half second passes after about five updates, without real
// waiting. The 100 updates cover 10 s, so a switch that does nothing ends in status 3 and fails
// the check.
TEST(QuitAfter, EndsTheProcessWithStatusZero) {
    EXPECT_EXIT(
        {
            client::test::clear_dev_env();
            ::setenv("VELMORA_QUIT_AFTER", "0.5", 1);
            engine::ecs::App app;
            app.set_manual_time_step(0.1);
            Options o;
            o.frame_limit = 4000000000u;
            assemble(app, o, client::test::headless_setup());
            for (int i = 0; i < 100; ++i)
                app.update();
            std::exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
