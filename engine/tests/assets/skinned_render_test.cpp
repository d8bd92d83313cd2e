// A skinned glTF model drawn by the renderer in a headless app: its vertices follow their joints.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "engine/assets/instance.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/app.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/tests/assets/character_fixture.hpp"
#include "engine/tests/assets/test_dir.hpp"

namespace engine::assets {
namespace {

// Keeps the software driver loaded so leak checkers see its one-time allocations as reachable.
const bool driver_pinned = [] {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    return true;
}();

struct SkinnedRender : ::testing::Test {
    ecs::App app;

    void SetUp() override {
        auto root = testing::fresh_dir();
        testing::write_character(root / "models/character.glb");
        app.add_plugin(AssetPlugin{root, 1});
        app.add_plugin(render::RenderPlugin{.validation = true, .offscreen_size = {96, 96}});
        ASSERT_TRUE(app.world().has_resource<render::RenderContext>());
        app.add_plugin(AssetRenderPlugin{});
        auto& w = app.world();
        w.spawn(ecs::Transform{},
                SceneRoot{w.resource_mut<AssetServer>().load_scene("models/character.glb", 0)});
        w.spawn(render::Camera3d{},
                render::Camera{.clear = render::ClearColorConfig::Custom,
                               .clear_color = render::Color::srgb(0, 0, 1)},
                render::Projection{}, ecs::Transform::from_xyz(0, 1, 5).looking_at({0, 1, 0}));
    }
    void TearDown() override {
        auto& ctx = app.world().resource_mut<render::RenderContext>();
        ctx.renderer->wait_idle();
        EXPECT_EQ(ctx.renderer->validation_message_count(), 0u)
            << ctx.renderer->device().last_validation_message();
    }
    void frame() {
        app.world().resource_mut<AssetServer>().wait_idle();
        app.update();
    }
    ecs::Entity named(const std::string& name) {
        for (auto [e, n] : app.world().query<const ecs::Name&>())
            if (n.value == name) return e;
        return ecs::Entity::null();
    }
    render::ImageData picture() {
        auto& ctx = app.world().resource_mut<render::RenderContext>();
        auto img = ctx.renderer->read_target(*ctx.offscreen_window);
        EXPECT_TRUE(img.ok()) << img.error();
        return img.ok() ? img.value() : render::ImageData::solid(96, 96, 0, 0, 0);
    }
};

std::array<int, 3> rgb(const render::ImageData& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.pixel(x, y);
    return {p[0], p[1], p[2]};
}

TEST_F(SkinnedRender, VerticesFollowTheirJointsInEachPose) {
    frame();
    // Unlit, so every covered pixel has the material's colour exactly.
    auto& mats = app.world().resource_mut<render::StandardMaterials>();
    ASSERT_EQ(mats.size(), 1u);
    render::MaterialId skin_mat{0};
    mats.get_mut(skin_mat)->unlit = true;
    // The file's linear (0.8, 0.5, 0.25) as the driver writes it into the sRGB target.
    const std::array<int, 3> body{231, 187, 137};
    const std::array<int, 3> clear{0, 0, 255};

    // Rest pose: the 1 x 2 quad stands upright in the middle (x -0.5 to 0.5, y 0 to 2).
    frame();
    size_t skinned = 0;
    for (auto [e, joints] : app.world().query<const render::SkinJoints&>())
        skinned += joints.matrices.size() == 2;
    ASSERT_EQ(skinned, 1u);
    render::ImageData rest = picture();
    EXPECT_EQ(rgb(rest, 40, 30), body);   // upper left
    EXPECT_EQ(rgb(rest, 70, 30), clear);  // right of the upper edge
    EXPECT_EQ(rgb(rest, 45, 66), body);   // lower part
    EXPECT_EQ(rgb(rest, 20, 48), clear);

    // The spine joint moves one unit to the right: the upper vertices follow, the lower ones stay.
    ecs::Entity spine = named("spine");
    ASSERT_FALSE(spine == ecs::Entity::null());
    app.world().get_mut<ecs::Transform>(spine).mut().translation = {1.0f, 0.5f, 0.0f};
    frame();
    render::ImageData bent = picture();
    EXPECT_EQ(rgb(bent, 40, 30), clear);
    EXPECT_EQ(rgb(bent, 70, 30), body);
    EXPECT_EQ(rgb(bent, 45, 66), body);
    EXPECT_EQ(rgb(bent, 20, 48), clear);
}

}  // namespace
}  // namespace engine::assets
