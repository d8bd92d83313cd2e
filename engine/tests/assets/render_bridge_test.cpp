/*
 * Checks how loaded scenes become entries in the renderer's mesh, material and image stores, with
 * no renderer running. add_bridge sets up the stores and plugins; a test then spawns scenes, waits
 * for the loads, updates the app and looks at the stores. The first test shows that two instances
 * share their entries. The second follows the entries through their life: they stay while an
 * instance draws them, go once the scene is released, and are made again by a new load.
 */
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
#include "engine/tests/assets/gltf_fixture.hpp"
#include "engine/tests/assets/test_dir.hpp"

namespace engine::assets {
namespace {

// The renderer's stores (without a renderer) and the asset plugins with their bridge, loading from `root`.
void add_bridge(ecs::App& app, const std::filesystem::path& root) {
    // No render plugin is added here, so the stores are made by hand for the bridge to fill.
    app.init_resource<render::Meshes>()
        .init_resource<render::Images>()
        .init_resource<render::StandardMaterials>();
    app.add_plugin(AssetPlugin{root, 1});
    app.add_plugin(AssetRenderPlugin{});
}

TEST(RenderBridge, SpawnedPrimitivesGetSharedRendererMeshesAndMaterials) {
    auto root = testing::fresh_dir();
    testing::write_character(root / "models/character.glb");
    ecs::App app;
    add_bridge(app, root);
    auto& w = app.world();
    auto& server = w.resource_mut<AssetServer>();
    auto scene = server.load_scene("models/character.glb", 0);
    w.spawn(ecs::Transform{}, SceneRoot{scene});
    w.spawn(ecs::Transform{}, SceneRoot{scene});
    server.wait_idle();
    // This one update has to both instance the scenes and give their primitives the renderer's
    // mesh and material.
    app.update();

    std::vector<render::MeshId> meshes;
    std::vector<render::MaterialId> materials;
    // Only entities with all three components match, so a primitive that got no renderer mesh or
    // material is left out and the count below falls short.
    for (auto [e, prim, mesh, mat] :
         w.query<const MeshPrimitive&, const render::Mesh3d&, const render::MeshMaterial3d&>()) {
        meshes.push_back(mesh.mesh.id());
        materials.push_back(mat.material.id());
    }
    ASSERT_EQ(meshes.size(), 2u) << "both instances drawn from the frame they spawned";
    EXPECT_EQ(meshes[0], meshes[1]);
    EXPECT_EQ(materials[0], materials[1]);
    EXPECT_EQ(w.resource<render::Meshes>().size(), 1u);
    const render::StandardMaterial* m = w.resource<render::StandardMaterials>().get(materials[0]);
    ASSERT_TRUE(m);
    // glTF base colour factors are linear, so the expected colour is built from linear values and
    // not from sRGB.
    EXPECT_EQ(m->base_color, render::Color::from_linear(0.8f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(m->perceptual_roughness, 0.75f);
    EXPECT_EQ(m->alpha_mode, render::AlphaMode::Opaque);
    EXPECT_EQ(w.resource<render::Meshes>().get(meshes[0])->indices.size(), 6u);
}

TEST(RenderBridge, DroppedScenesFreeTheirRendererMeshesMaterialsAndImages) {
    auto root = testing::fresh_dir();
    std::filesystem::create_directories(root / "models");
    ASSERT_TRUE(
        render::write_png((root / "models/tex.png").string(), render::ImageData::solid(2, 2, 200, 10, 10))
            .ok());
    testing::GltfBuilder b;
    int mat = b.material("painted", {1, 1, 1, 1});
    // The builder has no call for images and textures, so they go straight into its model. The
    // material names texture 0, which names image 0, whose uri is relative to the model's folder.
    b.model.images.push_back(tinygltf::Image{});
    b.model.images.back().uri = "tex.png";
    b.model.textures.push_back(tinygltf::Texture{});
    b.model.textures.back().source = 0;
    b.model.materials[size_t(mat)].pbrMetallicRoughness.baseColorTexture.index = 0;
    const int mesh = b.mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, mat);
    const int node = b.node("prop");
    b.model.nodes[size_t(node)].mesh = mesh;
    b.scene({node});
    b.save(root / "models/prop.glb");

    ecs::App app;
    add_bridge(app, root);
    auto& w = app.world();
    // The counts come in the order meshes, materials, images and are read afresh at each call.
    auto sizes = [&] {
        return std::array{w.resource<render::Meshes>().size(), w.resource<render::StandardMaterials>().size(),
                          w.resource<render::Images>().size()};
    };
    // This local handle holds the scene in addition to the two SceneRoots, so it has to be cleared
    // below before the scene can be freed.
    auto scene = w.resource<AssetServer>().load_scene("models/prop.glb", 0);
    const ecs::Entity first = w.spawn(ecs::Transform{}, SceneRoot{scene});
    const ecs::Entity second = w.spawn(ecs::Transform{}, SceneRoot{scene});
    w.resource_mut<AssetServer>().wait_idle();
    app.update();
    ASSERT_EQ(sizes(), (std::array<size_t, 3>{1, 1, 1}));
    for (auto [e, mat] : w.query<const render::MeshMaterial3d&>()) {
        // An image count of 1 does not show that anything uses the image, so the material's
        // texture is checked as well.
        const auto* m = w.resource<render::StandardMaterials>().get(mat.material);
        ASSERT_TRUE(m && m->base_color_texture);
    }

    // Gone from the renderer's stores only when the asset is dropped and no entity draws it any more.
    w.despawn(first);
    app.update();
    EXPECT_EQ(sizes(), (std::array<size_t, 3>{1, 1, 1})) << "the other instance still draws them";
    // After this, `second` has the last SceneRoot that holds the scene, and its despawn lets go of
    // it.
    scene = {};
    w.despawn(second);
    // The release may take up to three updates to reach the stores; the test does not ask for it
    // in the first.
    for (int i = 0; i < 3; ++i)
        app.update();
    EXPECT_EQ(sizes(), (std::array<size_t, 3>{0, 0, 0}));
    // The bridge's own tables must be empty too, or they would outlive the entries they refer to.
    EXPECT_TRUE(w.resource<RenderBridge>().meshes.empty() && w.resource<RenderBridge>().images.empty());

    // Loading it again makes fresh entries.
    scene = w.resource<AssetServer>().load_scene("models/prop.glb", 0);
    w.spawn(ecs::Transform{}, SceneRoot{scene});
    w.resource_mut<AssetServer>().wait_idle();
    app.update();
    // The counts are back at one each, so the earlier release does not keep the same path from
    // filling the stores again.
    EXPECT_EQ(sizes(), (std::array<size_t, 3>{1, 1, 1}));
}

}  // namespace
}  // namespace engine::assets
