// The 3D stages drawn offscreen on the machine's device with the generated models: each stage's image
// shows its model in the middle on the stage's clear colour, and nothing of the world, even where a
// world object stands right in front of the stage camera.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/src/hud_state.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/hud/paperdoll.hpp"
#include "client/src/ui/screens/info.hpp"
#include "client/src/ui/screens/preview.hpp"
#include "client/tests/support/headless.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"

namespace client {
namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;

// The stages' clear colour, sRGB (0.15, 0.15, 0.18), as stored in the image.
constexpr std::array<int, 3> kClear{38, 38, 46};

class StageRender : public ::testing::Test {
protected:
    void SetUp() override {
        test::assemble_headless(app, [](ecs::App& a) {
            a.add_plugin(render::RenderPlugin{.offscreen_size = {64, 36}});
            a.add_plugin(engine::assets::AssetPlugin{VELMORA_ASSET_DIR, 2});
            a.add_plugin(engine::assets::AssetRenderPlugin{});
        });
        ASSERT_TRUE(w().get_resource<render::RenderContext>()) << "no Vulkan device";
    }
    ecs::World& w() { return app.world(); }
    void go_to(AppState s) {
        w().resource_mut<ecs::NextState<AppState>>().set(s);
        app.update();
    }
    // Lets the models load, spawn and reach the renderer.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            app.update();
            w().resource_mut<engine::assets::AssetServer>().wait_idle();
        }
        for (int i = 0; i < 4; ++i)
            app.update();
    }
    // A red block of the world (layer 0) standing between a stage camera and its model.
    void block_view(glm::vec3 at) {
        auto mesh = w().resource_mut<render::Meshes>().add(render::make_cuboid(glm::vec3(1.0f)));
        auto red = w().resource_mut<render::StandardMaterials>().add(
            {.base_color = render::Color::srgb(1, 0, 0), .unlit = true});
        w().spawn(render::Mesh3d{mesh}, render::MeshMaterial3d{red}, ecs::Transform::from_translation(at));
    }
    render::ImageData image(const render::TargetHandle& target) {
        EXPECT_TRUE(target);
        auto id = render::gpu_target(w(), target.id());
        EXPECT_TRUE(id);
        if (!id) return {};
        auto img = w().resource_mut<render::RenderContext>().renderer->read_target(*id);
        EXPECT_TRUE(img);
        return img ? std::move(img.value()) : render::ImageData{};
    }
    // The middle shows a model (not the clear colour, not the red block); the corners the clear colour.
    void expect_model_on_clear(const render::ImageData& img, glm::uvec2 size) {
        ASSERT_EQ(glm::uvec2(img.width, img.height), size);
        const auto rgb = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = img.pixel(x, y);
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        int model = 0, red = 0;
        for (uint32_t y = size.y * 2 / 5; y < size.y * 3 / 5; ++y)
            for (uint32_t x = size.x * 2 / 5; x < size.x * 3 / 5; ++x) {
                const auto c = rgb(x, y);
                model += c != kClear;
                red += c[0] > 200 && c[1] < 60 && c[2] < 60;
            }
        EXPECT_GT(model, 0) << "no model in the middle";
        EXPECT_EQ(red, 0) << "the world's block shows on the stage";
        for (auto [x, y] : {std::pair{0u, 0u}, {size.x - 1, 0u}, {0u, size.y - 1}, {size.x - 1, size.y - 1}})
            EXPECT_EQ(rgb(x, y), kClear) << x << "," << y;
    }
    ecs::App app;
};

TEST_F(StageRender, CharacterPreviewShowsTheSelectedBodyAndNothingOfTheWorld) {
    block_view({600.0f, 1.0f, -598.4f});
    go_to(AppState::Characters);
    auto& session = w().resource_mut<Session>();
    session.characters = {{"Ash", "Rogue", 3, {{"MainHand", "Dagger"}}}};
    ++session.characters_rev;
    session.selected_index = 0;
    settle();
    expect_model_on_clear(image(w().resource<CharPreviewStage>().image), {280, 280});
}

TEST_F(StageRender, PaperDollShowsTheBodyAndNothingOfTheIsland) {
    go_to(AppState::Game);
    block_view({-600.0f, 1.2f, -597.0f});
    w().resource_mut<HudFlags>().player_open = true;
    settle();
    expect_model_on_clear(image(w().resource<PaperdollStage>().image), {240, 320});
}

TEST_F(StageRender, InformationStageShowsEachKindOfPickAndNothingOfTheIsland) {
    struct Case {
        const char* what;
        uint8_t tab;
        InfoPick pick;
        glm::vec3 block;  // on the line from the pick's camera to the model
    };
    const Case cases[] = {
        {"a monster", 0, {InfoPick::Mob{shared::proto::MobKind::Orc}}, {600.0f, 1.3f, 601.7f}},
        {"a class body", 1, {InfoPick::Class{"Rogue"}}, {600.0f, 1.3f, 601.7f}},
        {"a building", 2, {InfoPick::Building{shared::proto::HouseKind::Tavern}}, {600.0f, 3.8f, 607.2f}},
        {"a model file", 3, {InfoPick::Model{0}}, {600.0f, 1.35f, 601.8f}},
    };
    w().resource_mut<ModelBrowser>().entries = {{"orc.glb", 0}};
    go_to(AppState::Info);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        block_view(c.block);
        auto& info = w().resource_mut<InfoState>();
        info.tab = c.tab;
        info.pick = c.pick;
        settle();
        ASSERT_TRUE(w().resource<InfoStage>().image);
        expect_model_on_clear(image(*w().resource<InfoStage>().image), {300, 300});
    }
}

// The whole picture, menus included: the screen's image node shows the stage on every visit, though each
// visit's image is a new render target that may reuse the last one's GPU handles.
TEST(StageOnScreen, InformationStageShowsOnEveryVisit) {
    ecs::App app;
    test::assemble_headless(app, {}, {},
                            AppSetup{.asset_dir = VELMORA_ASSET_DIR,
                                     .display = Display::Offscreen,
                                     .offscreen_size = {1920, 1080},  // the UI's own size: no scaling
                                     .asset_workers = 2});
    auto& w = app.world();
    ASSERT_TRUE(w.get_resource<render::RenderContext>()) << "no Vulkan device";
    for (int visit = 0; visit < 3; ++visit) {
        SCOPED_TRACE(visit);
        w.resource_mut<ecs::NextState<AppState>>().set(AppState::Info);
        for (int i = 0; i < 3; ++i) {
            app.update();
            w.resource_mut<engine::assets::AssetServer>().wait_idle();
        }
        for (int i = 0; i < 4; ++i)
            app.update();
        std::optional<engine::ui::Rect> rect;
        for (auto [e, node] : w.query<const engine::ui::ComputedNode&>(ecs::With<InfoStageImage>{}))
            rect = node.rect;
        ASSERT_TRUE(rect);
        auto& ctx = w.resource_mut<render::RenderContext>();
        auto img = ctx.renderer->read_target(*ctx.offscreen_window);
        ASSERT_TRUE(img);
        const auto rgb = [&](glm::vec2 at) {
            const uint8_t* p = img->pixel(uint32_t(at.x), uint32_t(at.y));
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        EXPECT_EQ(rgb(rect->min + glm::vec2(3.0f)), kClear)
            << "the stage's clear colour in the node's corner";
        int model = 0;
        const glm::vec2 size = rect->max - rect->min;
        for (float y = 0.4f; y < 0.6f; y += 0.02f)
            for (float x = 0.4f; x < 0.6f; x += 0.02f)
                model += rgb(rect->min + size * glm::vec2(x, y)) != kClear;
        EXPECT_GT(model, 0) << "no model in the middle";
        w.resource_mut<ecs::NextState<AppState>>().set(AppState::Intro);
        app.update();
        app.update();
    }
}

}  // namespace
}  // namespace client
