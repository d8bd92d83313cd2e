// The game scene drawn offscreen on the machine's device: ground, water and props reach the picture,
// toon-shaded, and the water waits for nothing but its image and shader.
#include <array>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "client/src/main.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/mod.hpp"
#include "client/src/world/terrain.hpp"
#include "client/src/world/toon.hpp"
#include "client/tests/support/headless.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "shared/src/map.hpp"

namespace client {
namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;

class SceneRender : public ::testing::Test {
protected:
    void SetUp() override {
        test::assemble_headless(app, [](ecs::App& a) {
            a.add_plugin(render::RenderPlugin{.offscreen_size = {320, 180}});
            a.add_plugin(engine::assets::AssetPlugin{VELMORA_ASSET_DIR, 2});
            a.add_plugin(engine::assets::AssetRenderPlugin{});
        });
        ASSERT_TRUE(w().get_resource<render::RenderContext>()) << "no Vulkan device";
    }
    ecs::World& w() { return app.world(); }
    render::ImageData picture() {
        auto& ctx = w().resource_mut<render::RenderContext>();
        auto img = ctx.renderer->read_target(*ctx.offscreen_window);
        EXPECT_TRUE(img);
        return img ? std::move(img.value()) : render::ImageData{};
    }
    ecs::App app;
};

struct Census {
    int green = 0, blue = 0, grey = 0, total = 0;
};

Census census(const render::ImageData& img) {
    Census c;
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            const uint8_t* p = img.pixel(x, y);
            const int r = p[0], g = p[1], b = p[2];
            ++c.total;
            if (g > r + 30 && g > b + 30) ++c.green;
            else if (b > r + 20 && b >= g) ++c.blue;
            else if (std::abs(r - g) < 20 && std::abs(g - b) < 25 && r > 60) ++c.grey;
        }
    return c;
}

TEST_F(SceneRender, TheIslandAroundThePlazaIsDrawnWithGroundWaterAndProps) {
    w().resource_mut<ecs::NextState<AppState>>().set(AppState::Game);
    app.update();
    w().resource_mut<engine::assets::AssetServer>().wait_idle();
    for (int i = 0; i < 6; ++i) app.update();

    // Everything static is there and converted.
    EXPECT_GT(w().query<const MergedProps&>().count(), 0u);
    for (auto [e, chunk, ext] : w().query<const TerrainChunk&, ecs::Has<render::MeshExtendedMaterial3d>>())
        EXPECT_TRUE(ext) << "terrain chunk " << chunk.cx << "," << chunk.cz << " is toon-shaded";
    ASSERT_EQ(w().query<const render::MeshCustomMaterial3d&>(ecs::With<WaterSurface>{}).count(), 1u);

    const render::ImageData with_water = picture();
    const Census c = census(with_water);
    // The plaza's paving, the grass around it and the sea west of it.
    EXPECT_GT(c.green, c.total / 5) << "grass";
    EXPECT_GT(c.grey, c.total / 50) << "paving and boulders";
    EXPECT_GT(c.blue, c.total / 20) << "sea";

    // Hiding the water changes only the sea's pixels: the surface is drawn over the ground.
    for (auto [e, water] : w().query<const WaterSurface&>()) w().insert(e, ecs::Visibility::Hidden);
    app.update();
    const Census dry = census(picture());
    EXPECT_LT(dry.blue, c.blue / 4);
    EXPECT_EQ(dry.green, c.green);
}

// What a visit to the game makes is given back on leaving, and house and depleted-node changes give
// back the ground and prop meshes they replace: the render stores and the GPU keep the same counts.
class SceneMemory : public SceneRender {
protected:
    void go_to(AppState s) {
        w().resource_mut<ecs::NextState<AppState>>().set(s);
        app.update();
        w().resource_mut<engine::assets::AssetServer>().wait_idle();
        // Props bake, models spawn and get their toon copies, then the removals reach the GPU.
        for (int i = 0; i < 4; ++i) app.update();
    }
    void settle() {
        app.update();
        app.update();
    }
    void set_houses(std::vector<shared::proto::HouseSnapshot> houses) {
        auto& ws = w().resource_mut<WorldState>();
        ws.snapshot.houses = std::move(houses);
        ws.received = true;
        ++ws.rev;
    }
    // Everything but the time measurements of render_resource_counts.
    std::map<std::string, double> counts() { return render::render_resource_counts(w()); }
};

TEST_F(SceneMemory, LeavingAndReenteringReturnsToTheSameCounts) {
    auto& ws = w().resource_mut<WorldState>();
    ws.snapshot.mobs[1] = {.id = 1, .name = "Skeleton", .position = {160.0f, 495.0f}, .health = 5, .max_health = 5};
    ws.received = true;
    ++ws.rev;
    go_to(AppState::Game);
    ASSERT_GT(w().resource<ToonCache>().by_source.size(), 0u);
    ASSERT_GT(w().query<const MergedProps&>().count(), 0u);
    const auto in_game = counts();
    go_to(AppState::Characters);
    const auto baseline = counts();
    EXPECT_LT(baseline.at("gpu_meshes"), in_game.at("gpu_meshes") / 2) << "the ground and props went";
    EXPECT_EQ(baseline.at("gpu_pending_destroy"), 0.0);
    for (int visit = 0; visit < 3; ++visit) {
        go_to(AppState::Game);
        EXPECT_EQ(counts().at("gpu_meshes"), in_game.at("gpu_meshes")) << "visit " << visit;
        go_to(AppState::Characters);
        EXPECT_EQ(counts(), baseline) << "after visit " << visit;
    }
}

TEST_F(SceneMemory, HouseAndNodeChangesFreeTheMeshesTheyReplace) {
    std::optional<Tile> prop;
    for (int z = 64; z < 96 && !prop; ++z)
        for (int x = 32; x < 64 && !prop; ++x)
            if (shared::map::prop_at(x, z)) prop = Tile{x, z};
    ASSERT_TRUE(prop);
    go_to(AppState::Game);
    const shared::proto::HouseSnapshot house{.tx = 100, .ty = 400, .kind = shared::proto::HouseKind::House,
                                             .facing = shared::proto::HouseFacing::South};
    // The first house brings its model's meshes and materials, which stay with the loaded model.
    set_houses({house});
    settle();
    set_houses({});
    settle();
    const auto baseline = counts();
    for (int i = 0; i < 10; ++i) {
        set_houses({house});
        w().resource_mut<DepletedNodes>().tiles.insert(*prop);
        app.update();
        set_houses({});
        w().resource_mut<DepletedNodes>().tiles.clear();
        app.update();
    }
    settle();
    EXPECT_EQ(counts(), baseline);
}

}  // namespace
}  // namespace client
