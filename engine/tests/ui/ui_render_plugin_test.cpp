// The UI on top of the window camera's picture in a headless app: renderer, UI and their glue together.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <string>

#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/tests/ui/test_font.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/ui_plugin.hpp"
#include "engine/ui/ui_render_plugin.hpp"

namespace engine::ui {
namespace {

// Each test gets a fresh App with the three plugins, a 64 by 48 offscreen target and one camera
// that clears to blue, so a pixel shows either UI or plain blue.
struct UiOnScreen : ::testing::Test {
    ecs::App app;

    // RTLD_NODELETE keeps the library mapped until the process ends, whoever closes it; the result
    // is not checked here.
    static void SetUpTestSuite() { dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE); }
    void SetUp() override {
        app.add_plugin(render::RenderPlugin{.validation = true, .offscreen_size = {64, 48}});
        app.add_plugin(UiPlugin{test_support::dejavu_path()});
        app.add_plugin(UiRenderPlugin{});
        auto& w = app.world();
        ASSERT_TRUE(w.has_resource<render::RenderContext>());
        // Same size as the offscreen target, so at the default scale factor of 1 a logical pixel
        // is a target pixel and the tests use one set of coordinates for both.
        w.resource_mut<UiViewport>().size = {64.0f, 48.0f};
        w.spawn(render::Camera3d{},
                render::Camera{.clear = render::ClearColorConfig::Custom,
                               .clear_color = render::Color::srgb(0, 0, 1)},
                render::Projection{}, ecs::Transform::from_xyz(0, 0, 5));
    }
    void TearDown() override {
        auto& ctx = app.world().resource_mut<render::RenderContext>();
        // Submitted work must finish before the message count is read and the app is destroyed.
        ctx.renderer->wait_idle();
        EXPECT_EQ(ctx.renderer->validation_message_count(), 0u)
            << ctx.renderer->device().last_validation_message();
    }
    std::array<int, 3> rgb(int x, int y) {
        auto& ctx = app.world().resource_mut<render::RenderContext>();
        auto img = ctx.renderer->read_target(*ctx.offscreen_window);
        EXPECT_TRUE(img.ok());
        // A failed read is reported above and gives black, which matches neither colour the test
        // expects.
        if (!img.ok()) return {};
        const uint8_t* p = img.value().pixel(uint32_t(x), uint32_t(y));
        return {p[0], p[1], p[2]};
    }
};

TEST_F(UiOnScreen, NodesAreDrawnOverTheWindowCamerasPicture) {
    Node box;
    box.position_type = PositionType::Absolute;
    box.left = px(8);
    box.top = px(8);
    box.width = px(16);
    box.height = px(16);
    const ecs::Entity node = app.world().spawn(box, BackgroundColor{Color::srgb(1, 0, 0)});
    app.update();
    // The box spans 8 to 24 on both axes, so (16, 16) is its middle and (40, 30) lies outside it.
    EXPECT_EQ(rgb(16, 16), (std::array{255, 0, 0}));  // the node
    EXPECT_EQ(rgb(40, 30), (std::array{0, 0, 255}));  // the camera's clear colour around it

    // Despawned, it is gone from the next frame.
    app.world().despawn(node);
    app.update();
    EXPECT_EQ(rgb(16, 16), (std::array{0, 0, 255}));
}

}  // namespace
}  // namespace engine::ui
