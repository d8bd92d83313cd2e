// The settings screen driven by clicks in the assembled app: the frame-limit arithmetic, the writes to
// the window and to the settings file, the labels, and the way back to where it was opened from.
#include <unistd.h>
#include <filesystem>

#include <gtest/gtest.h>

#include "client/src/ui/screens/settings.hpp"
#include "client/tests/screens_driver.hpp"
#include "engine/platform/window_plugin.hpp"

namespace {
using namespace client;
using client::test::ScreensFixture;
namespace platform = engine::platform;
namespace fs = std::filesystem;
using engine::ecs::Entity;

class SettingsScreen : public ScreensFixture {
protected:
    void SetUp() override {
        // The screen saves "options.json" in the working directory.
        dir_ = fs::temp_directory_path() / fmt::format("settings-test-{}", ::getpid());
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        ScreensFixture::SetUp();
        const glm::vec2 size = world().resource<engine::ui::UiViewport>().size;
        window_ =
            world().spawn(platform::Window{.resolution = {size.x, size.y, 1.0f}}, platform::PrimaryWindow{});
        go_to(AppState::Settings);
        step();
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    // With a window the UI follows its cursor: point it where the driver clicks.
    void tap(std::string_view label) {
        const Entity e = button(label);
        const auto* n = world().get<engine::ui::ComputedNode>(e);
        ASSERT_TRUE(n);
        world().get_mut<platform::Window>(window_).mut().cursor = (n->rect.min + n->rect.max) * 0.5f;
        click(e);
    }
    const platform::Window& window() { return *world().get<platform::Window>(window_); }
    Options saved() { return Options::load_from(dir_ / "options.json"); }
    const Options& options() { return world().resource<Options>(); }
    void expect_window_matches(const Options& o) {
        EXPECT_EQ(window().mode,
                  o.fullscreen ? platform::WindowMode::BorderlessFullscreen : platform::WindowMode::Windowed);
        EXPECT_EQ(window().present_mode,
                  o.vsync ? platform::PresentMode::AutoVsync : platform::PresentMode::AutoNoVsync);
    }

    fs::path dir_, old_;
    Entity window_;
};

TEST_F(SettingsScreen, EveryPressSavesAndRewritesTheWindow) {
    struct Case {
        uint32_t limit;
        const char* button;
        uint32_t want;
    };
    // Each bound holds only in its own direction: a value from the file outside 30..360 moves by one
    // step from the other side.
    const Case cases[] = {
        {240, "-", 230}, {35, "-", 30},           {30, "-", 30},   {5, "-", 30},
        {5, "+", 15},    {355, "+", 360},         {360, "+", 360}, {400, "+", 360},
        {400, "-", 390}, {4294967295u, "+", 360}, {0, "-", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.limit, c.button));
        res<Options>().frame_limit = c.limit;
        // Stale window values: "-" and "+" rewrite both modes too.
        world().get_mut<platform::Window>(window_).mut().mode = platform::WindowMode::BorderlessFullscreen;
        world().get_mut<platform::Window>(window_).mut().present_mode = platform::PresentMode::AutoVsync;
        fs::remove(dir_ / "options.json");
        tap(c.button);
        EXPECT_EQ(options().frame_limit, c.want);
        EXPECT_EQ(saved(), options()) << "written at once";
        expect_window_matches(options());
        EXPECT_EQ(text_of<SettingsValuesText>(), fmt::format("Frame Limit: {}", c.want));
    }
}

TEST_F(SettingsScreen, TogglesFlipTheWindowAndTheirLabels) {
    ASSERT_FALSE(options().fullscreen);
    ASSERT_FALSE(options().vsync);
    EXPECT_TRUE(find("Fullscreen: Off"));
    EXPECT_TRUE(find("VSync: Off"));

    tap("Fullscreen: Off");
    EXPECT_TRUE(options().fullscreen);
    EXPECT_TRUE(saved().fullscreen);
    expect_window_matches(options());
    EXPECT_TRUE(find("Fullscreen: On"));

    tap("VSync: Off");
    EXPECT_TRUE(saved().vsync);
    expect_window_matches(options());
    EXPECT_TRUE(find("VSync: On"));

    // Twice returns to the first mode, and the file follows each press.
    fs::remove(dir_ / "options.json");
    tap("Fullscreen: On");
    EXPECT_FALSE(saved().fullscreen);
    EXPECT_EQ(window().mode, platform::WindowMode::Windowed);
    EXPECT_TRUE(find("Fullscreen: Off"));

    // Options changed elsewhere show on the labels too.
    res<Options>().vsync = false;
    step();
    EXPECT_TRUE(find("VSync: Off"));
}

TEST_F(SettingsScreen, WithoutExactlyOnePrimaryWindowOnlyTheFileIsWritten) {
    const Entity second = world().spawn(platform::Window{}, platform::PrimaryWindow{});
    tap("Fullscreen: Off");
    EXPECT_TRUE(saved().fullscreen);
    EXPECT_EQ(window().mode, platform::WindowMode::Windowed);
    EXPECT_EQ(world().get<platform::Window>(second)->mode, platform::WindowMode::Windowed);
}

TEST_F(SettingsScreen, BackReturnsWhereItWasOpenedFrom) {
    tap("Back");
    EXPECT_EQ(state(), AppState::Intro);
    tap("Settings");
    ASSERT_EQ(state(), AppState::Settings);
    tap("Back");
    EXPECT_EQ(state(), AppState::Intro);

    // The game's pause menu opens it with the game as the way back.
    res<SettingsReturn>().state = AppState::Game;
    go_to(AppState::Settings);
    step();
    tap("Back");
    EXPECT_EQ(state(), AppState::Game);
    EXPECT_FALSE(fs::exists(dir_ / "options.json")) << "Back saves nothing";
}

}  // namespace
