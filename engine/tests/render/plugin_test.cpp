// The render plugin in a headless app: the window's picture goes to an offscreen image.
#include "engine/render/render_plugin.hpp"

#include "engine/ecs/visibility.hpp"
#include "engine/tests/render/gpu_fixture.hpp"

#include <cstdio>

namespace engine::render {
namespace {

struct RenderApp : ::testing::Test {
    ecs::App app;
    ecs::Entity camera, cube;

    void SetUp() override {
        app.set_manual_time_step(1.0 / 50.0);
        app.add_plugin(RenderPlugin{.validation = true, .offscreen_size = {64, 48}});
        app.add_plugin(FrameTimeDiagnosticsPlugin{});
        ASSERT_TRUE(app.world().has_resource<RenderContext>());
        auto& w = app.world();
        MeshId mesh = w.resource_mut<Meshes>().add(make_cuboid(glm::vec3(0.5f)));
        MaterialId red = w.resource_mut<StandardMaterials>().add({.base_color = Color::srgb(1, 0, 0), .unlit = true});
        cube = w.spawn(Mesh3d{mesh}, MeshMaterial3d{red}, ecs::Transform{});
        camera = w.spawn(Camera3d{}, Camera{.clear = ClearColorConfig::Custom, .clear_color = Color::srgb(0, 0, 1)},
                         Projection{}, ecs::Transform::from_xyz(0, 0, 5).looking_at({0, 0, 0}));
    }
    void TearDown() override {
        auto& ctx = app.world().resource_mut<RenderContext>();
        ctx.renderer->wait_idle();
        EXPECT_EQ(ctx.renderer->validation_message_count(), 0u) << ctx.renderer->device().last_validation_message();
    }
    ImageData picture() {
        auto& ctx = app.world().resource_mut<RenderContext>();
        auto img = ctx.renderer->read_target(*ctx.offscreen_window);
        EXPECT_TRUE(img.ok());
        return img.ok() ? img.value() : ImageData{};
    }
    std::array<int, 3> rgb(const ImageData& img, int x, int y) {
        const uint8_t* p = img.pixel(uint32_t(x), uint32_t(y));
        return {p[0], p[1], p[2]};
    }
};

TEST_F(RenderApp, EntitiesAreDrawnAndFollowTheirComponents) {
    app.update();
    ImageData img = picture();
    EXPECT_EQ(rgb(img, 32, 24), (std::array{255, 0, 0}));
    EXPECT_EQ(rgb(img, 1, 1), (std::array{0, 0, 255}));

    // Material edits reach the GPU.
    auto& w = app.world();
    auto& mats = w.resource_mut<StandardMaterials>();
    mats.get_mut(w.get<MeshMaterial3d>(cube)->material)->base_color = Color::srgb(0, 1, 0);
    app.update();
    EXPECT_EQ(rgb(picture(), 32, 24), (std::array{0, 255, 0}));

    // Hidden entities are not drawn.
    w.insert(cube, ecs::Visibility::Hidden);
    app.update();
    EXPECT_EQ(rgb(picture(), 32, 24), (std::array{0, 0, 255}));
}

TEST_F(RenderApp, CameraHelpersUseTheTargetSize) {
    app.update();
    auto p = world_to_viewport(app.world(), camera, {0, 0, 0});
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, 32.0f, 1e-3);
    EXPECT_NEAR(p->y, 24.0f, 1e-3);
    auto ray = viewport_to_world(app.world(), camera, {32, 24});
    ASSERT_TRUE(ray);
    EXPECT_NEAR(ray->direction.z, -1.0f, 1e-5);
    EXPECT_FALSE(world_to_viewport(app.world(), cube, {0, 0, 0}));  // not a camera
}

TEST_F(RenderApp, DiagnosticsAndScreenshot) {
    std::string path = ::testing::TempDir() + "plugin_shot.png";
    std::remove(path.c_str());
    request_screenshot(app.world(), path);
    for (int i = 0; i < 3; ++i) app.update();
    const auto& d = app.world().resource<DiagnosticsStore>();
    ASSERT_TRUE(d.get("frame_time") && d.get("frame_time")->value());
    EXPECT_NEAR(*d.get("frame_time")->value(), 20.0, 1e-6);
    EXPECT_NEAR(*d.get("fps")->average(), 50.0, 1e-6);
    ASSERT_TRUE(d.get("render/camera0/elapsed_cpu"));
    EXPECT_EQ(d.get("render/camera0/elapsed_cpu")->history.size(), 3u);
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f) std::fclose(f);
}

}  // namespace
}  // namespace engine::render
