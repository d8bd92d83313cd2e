// The model browser over the generated asset folder, drawn offscreen on the machine's device: every
// model it lists is shown on the stage in turn, each is let go when the browser moves on, and once the
// screen is left the asset stores are back where they were before the first model was shown. The
// renderer keeps its copies of the world's own models (the browser lists those files too) for as long
// as the world holds them; of the rest nothing stays.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "client/src/state.hpp"
#include "client/src/ui/screens/info.hpp"
#include "client/src/world/toon.hpp"
#include "client/tests/support/headless.hpp"
#include "client/tests/support/vulkan.hpp"
#include "engine/assets/gltf.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/assets/scene.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"

namespace client {
namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace assets = engine::assets;

class ModelBrowserRender : public ::testing::Test {
protected:
    void SetUp() override {
        test::keep_software_driver_loaded();
        test::assemble_headless(app, [](ecs::App& a) {
            a.add_plugin(render::RenderPlugin{.offscreen_size = {64, 36}});
            a.add_plugin(assets::AssetPlugin{VELMORA_ASSET_DIR, 2});
            a.add_plugin(assets::AssetRenderPlugin{});
        });
        ASSERT_TRUE(w().get_resource<render::RenderContext>()) << "no Vulkan device";
    }
    ecs::World& w() { return app.world(); }
    assets::AssetServer& server() { return w().resource_mut<assets::AssetServer>(); }
    void go_to(AppState s) {
        w().resource_mut<ecs::NextState<AppState>>().set(s);
        app.update();
    }
    // Lets what was asked for load, spawn and reach the renderer, and what was dropped go.
    void settle(int frames = 3) {
        app.update();
        server().wait_idle();
        for (int i = 0; i < frames; ++i)
            app.update();
    }
    // How much every store holds.
    std::map<std::string, size_t> stores() {
        const auto& s = w().resource<assets::AssetServer>();
        const auto& bridge = w().resource<assets::RenderBridge>();
        return {{"scenes", s.count<assets::Scene>()},
                {"meshes", s.count<assets::Mesh>()},
                {"documents", s.count<assets::Gltf>()},
                {"materials", s.count<assets::GltfMaterial>()},
                {"images", s.count<assets::Image>()},
                {"bridge meshes", bridge.meshes.size()},
                {"bridge materials", bridge.materials.size()},
                {"bridge images", bridge.images.size()},
                {"render meshes", w().resource<render::Meshes>().size()},
                {"render materials", w().resource<render::StandardMaterials>().size()},
                {"render images", w().resource<render::Images>().size()},
                {"toon materials", w().resource<render::ExtendedMaterials>().size()},
                {"toon cache", w().resource<ToonCache>().by_source.size()}};
    }
    ecs::App app;
};

TEST_F(ModelBrowserRender, EveryModelShownInTurnAndReleased) {
    settle();  // the world's own models are in
    const auto baseline = stores();

    go_to(AppState::Info);
    w().resource_mut<InfoState>().tab = kModelsTab;
    settle();
    const size_t count = w().resource<ModelBrowser>().entries.size();
    ASSERT_GT(count, 100u) << "the generated folder's models";

    size_t drawn = 0;
    for (size_t i = 0; i < count; ++i) {
        w().resource_mut<InfoState>().pick = InfoPick{InfoPick::Model{i}};
        settle(1);
        const auto model = w().resource<InfoStage>().model;
        ASSERT_TRUE(model);
        const auto* root = w().get<assets::SceneRoot>(*model);
        ASSERT_TRUE(root);
        EXPECT_TRUE(server().is_loaded(root->scene.id()))
            << w().resource<ModelBrowser>().entries[i].path << ": "
            << server().failure(root->scene.id()).value_or("not loaded");
        drawn += w().resource<render::Meshes>().size() > baseline.at("render meshes");
        // Only the shown file is held beyond the baseline.
        EXPECT_LE(w().resource<assets::AssetServer>().count<assets::Scene>(), baseline.at("scenes") + 1);
    }
    EXPECT_GT(drawn, count / 2) << "most files hold meshes of their own";

    go_to(AppState::Intro);
    settle();
    auto after = stores();
    for (const char* store :
         {"scenes", "meshes", "documents", "materials", "images", "toon cache", "toon materials"})
        EXPECT_EQ(after.at(store), baseline.at(store)) << store;
    // Renderer entries beyond the baseline are the bridge's, and those belong to assets still loaded.
    EXPECT_EQ(after.at("render meshes") - after.at("bridge meshes"), baseline.at("render meshes"));
    EXPECT_EQ(after.at("render materials") - after.at("bridge materials"), baseline.at("render materials"));
    EXPECT_EQ(after.at("render images") - after.at("bridge images"),
              baseline.at("render images") - baseline.at("bridge images"));
    const auto& bridge = w().resource<assets::RenderBridge>();
    for (const auto& [id, mesh] : bridge.meshes)
        EXPECT_TRUE(server().is_loaded(id));
    for (const auto& [id, material] : bridge.materials)
        EXPECT_TRUE(server().is_loaded(id));
}

}  // namespace
}  // namespace client
