// The game scene drawn offscreen on the machine's device: ground, water and props reach the picture,
// toon-shaded, and the water waits for nothing but its image and shader; the camp fire's flames cover
// the fire; a toon shader that does not compile leaves the world in its standard look.
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/src/main.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/camera.hpp"
#include "client/src/world/campfire.hpp"
#include "client/src/world/entities.hpp"
#include "client/src/world/mod.hpp"
#include "client/src/world/terrain.hpp"
#include "client/src/world/toon.hpp"
#include "client/tests/support/headless.hpp"
#include "engine/assets/instance.hpp"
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
    void enter_game() {
        w().resource_mut<ecs::NextState<AppState>>().set(AppState::Game);
        app.update();
        w().resource_mut<engine::assets::AssetServer>().wait_idle();
        for (int i = 0; i < 6; ++i)
            app.update();
    }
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
            if (g > r + 30 && g > b + 30)
                ++c.green;
            else if (b > r + 20 && b >= g)
                ++c.blue;
            else if (std::abs(r - g) < 20 && std::abs(g - b) < 25 && r > 60)
                ++c.grey;
        }
    return c;
}

TEST_F(SceneRender, TheIslandAroundThePlazaIsDrawnWithGroundWaterAndProps) {
    w().resource_mut<ecs::NextState<AppState>>().set(AppState::Game);
    app.update();
    w().resource_mut<engine::assets::AssetServer>().wait_idle();
    for (int i = 0; i < 6; ++i)
        app.update();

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
    for (auto [e, water] : w().query<const WaterSurface&>())
        w().insert(e, ecs::Visibility::Hidden);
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
        for (int i = 0; i < 4; ++i)
            app.update();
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
    ws.snapshot.mobs[1] = {
        .id = 1, .name = "Skeleton", .position = {160.0f, 495.0f}, .health = 5, .max_health = 5};
    ws.received = true;
    ++ws.rev;
    go_to(AppState::Game);
    ASSERT_GT(w().resource<ToonCache>().by_source.size(), 0u);
    ASSERT_GT(w().query<const MergedProps&>().count(), 0u);
    const auto in_game = counts();
    go_to(AppState::Characters);
    const auto baseline = counts();
    EXPECT_LT(baseline.at("gpu_meshes"), in_game.at("gpu_meshes") / 2) << "the ground and props went";
    EXPECT_TRUE(w().resource<ToonCache>().by_source.empty()) << "the toon copies went with them";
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
    const shared::proto::HouseSnapshot house{.tx = 100,
                                             .ty = 400,
                                             .kind = shared::proto::HouseKind::House,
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

TEST_F(SceneRender, TheCampFiresFlamesCoverItsNearSide) {
    // The camera close above the fire, from the game's usual direction.
    const float h = shared::map::ground_height(campfire::kFireX, campfire::kFireZ);
    w().spawn(LocalPlayer{}, ecs::Transform::from_xyz(campfire::kFireX, h, campfire::kFireZ));
    w().insert_resource(CameraZoom{0.2f});
    enter_game();
    for (int i = 0;
         i < 20 && w().query<const MeshFireMaterial&>(ecs::Without<render::MeshCustomMaterial3d>{}).count();
         ++i)
        app.update();
    ASSERT_EQ((w().query<const MeshFireMaterial&, const render::MeshCustomMaterial3d&>().count()), 2u);
    // Only the flames in front of the paving: the logs and embers would hide what the flames cover.
    for (auto [e, root] : w().query<const engine::assets::SceneRoot&>())
        if (root.scene == w().resource<WorldAssets>().campfire) w().commands().entity(e).despawn();
    for (auto [e, ember] : w().query<const Ember&>())
        w().commands().entity(e).despawn();
    app.update();
    app.update();
    const render::ImageData lit = picture();

    ecs::Entity cam{};
    for (auto [e, c] : w().query<const GameCamera&>())
        cam = e;
    // Just above the base, on the side that faces the camera, and up the middle of the flame.
    const glm::vec3 towards = glm::normalize(glm::vec3(camera::cam_offset().x, 0.0f, camera::cam_offset().z));
    const glm::vec3 base{campfire::kFireX, h + 0.25f, campfire::kFireZ};
    const std::array<glm::vec3, 3> spots{
        base + towards * 0.22f, base + towards * 0.1f + glm::vec3(0, 0.3f, 0), base + glm::vec3(0, 0.55f, 0)};
    std::vector<glm::uvec2> pixels;
    for (glm::vec3 p : spots) {
        const auto px = render::world_to_viewport(w(), cam, p);
        ASSERT_TRUE(px);
        ASSERT_LT(px->x, 320.0f);
        ASSERT_LT(px->y, 180.0f);
        pixels.push_back(glm::uvec2(*px));
    }

    for (auto [e, flame] : w().query<const MeshFireMaterial&>())
        w().insert(e, ecs::Visibility::Hidden);
    app.update();
    const render::ImageData dark = picture();
    for (glm::uvec2 px : pixels) {
        SCOPED_TRACE(testing::Message() << "pixel " << px.x << "," << px.y);
        const uint8_t* a = lit.pixel(px.x, px.y);
        const uint8_t* b = dark.pixel(px.x, px.y);
        // The flame is drawn over what lies behind it, in fire colours.
        EXPECT_GT(std::abs(int(a[0]) - b[0]) + std::abs(int(a[1]) - b[1]) + std::abs(int(a[2]) - b[2]), 60)
            << int(a[0]) << " " << int(a[1]) << " " << int(a[2]) << " over " << int(b[0]) << " " << int(b[1])
            << " " << int(b[2]);
        EXPECT_GT(int(a[0]), 170);
        EXPECT_GT(int(a[0]), int(a[2]) + 60);
    }
}

TEST(ToonFallback, AToonShaderThatDoesNotCompileLeavesTheWorldInItsStandardLook) {
    // The built asset folder with a broken toon shader in place of the real one.
    struct TempDir {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / fmt::format("velmora_toon_{}", ::getpid());
        ~TempDir() { std::filesystem::remove_all(path); }
    } temp;
    const auto& dir = temp.path;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "shaders");
    const std::filesystem::path built = VELMORA_ASSET_DIR;
    for (const auto& entry : std::filesystem::directory_iterator(built))
        if (entry.path().filename() != "shaders")
            std::filesystem::create_directory_symlink(entry.path(), dir / entry.path().filename());
    for (const char* name : {"water.glsl", "campfire.glsl"})
        std::filesystem::copy_file(built / "shaders" / name, dir / "shaders" / name);
    std::ofstream(dir / "shaders/toon.glsl") << "void main() { out_color = no_such_thing; }\n";

    ecs::App app;
    test::assemble_headless(app, [&](ecs::App& a) {
        a.add_plugin(render::RenderPlugin{.offscreen_size = {320, 180}});
        a.add_plugin(engine::assets::AssetPlugin{dir, 2});
        a.add_plugin(engine::assets::AssetRenderPlugin{});
    });
    auto& w = app.world();
    ASSERT_TRUE(w.get_resource<render::RenderContext>()) << "no Vulkan device";
    w.resource_mut<ecs::NextState<AppState>>().set(AppState::Game);
    app.update();
    w.resource_mut<engine::assets::AssetServer>().wait_idle();
    for (int i = 0; i < 6; ++i)
        app.update();

    EXPECT_TRUE(w.resource<ToonShader>().failed);
    size_t chunks = 0;
    for (auto [e, chunk, standard, classified] :
         w.query<const TerrainChunk&, ecs::Has<render::MeshMaterial3d>, ecs::Has<ShadingClassified>>()) {
        ++chunks;
        EXPECT_TRUE(standard && classified) << "terrain chunk " << chunk.cx << "," << chunk.cz;
    }
    EXPECT_GT(chunks, 0u);
    EXPECT_EQ(w.query<const render::MeshExtendedMaterial3d&>().count(), 0u);

    auto& ctx = w.resource_mut<render::RenderContext>();
    auto img = ctx.renderer->read_target(*ctx.offscreen_window);
    ASSERT_TRUE(img);
    const Census c = census(img.value());
    EXPECT_GT(c.green, c.total / 5) << "the grass is drawn";
}

}  // namespace
}  // namespace client
