#include <gtest/gtest.h>

#include "engine/assets/instance.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/app.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/tests/assets/character_fixture.hpp"
#include "engine/tests/assets/test_dir.hpp"

namespace engine::assets {
namespace {

TEST(RenderBridge, SpawnedPrimitivesGetSharedRendererMeshesAndMaterials) {
    auto root = testing::fresh_dir();
    testing::write_character(root / "models/character.glb");
    ecs::App app;
    app.init_resource<render::Meshes>().init_resource<render::Images>().init_resource<render::StandardMaterials>();
    app.add_plugin(AssetPlugin{root, 1});
    app.add_plugin(AssetRenderPlugin{});
    auto& w = app.world();
    auto& server = w.resource_mut<AssetServer>();
    auto scene = server.load_scene("models/character.glb", 0);
    w.spawn(ecs::Transform{}, SceneRoot{scene});
    w.spawn(ecs::Transform{}, SceneRoot{scene});
    server.wait_idle();
    app.update();

    std::vector<render::MeshId> meshes;
    std::vector<render::MaterialId> materials;
    for (auto [e, prim, mesh, mat] : w.query<const MeshPrimitive&, const render::Mesh3d&, const render::MeshMaterial3d&>()) {
        meshes.push_back(mesh.mesh.id());
        materials.push_back(mat.material.id());
    }
    ASSERT_EQ(meshes.size(), 2u) << "both instances drawn from the frame they spawned";
    EXPECT_EQ(meshes[0], meshes[1]);
    EXPECT_EQ(materials[0], materials[1]);
    EXPECT_EQ(w.resource<render::Meshes>().size(), 1u);
    const render::StandardMaterial* m = w.resource<render::StandardMaterials>().get(materials[0]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->base_color, render::Color::from_linear(0.8f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(m->perceptual_roughness, 0.75f);
    EXPECT_EQ(m->alpha_mode, render::AlphaMode::Opaque);
    EXPECT_EQ(w.resource<render::Meshes>().get(meshes[0])->indices.size(), 6u);
}

} // namespace
} // namespace engine::assets
