/*
 * Imports the test character through the asset server and compares the result with the numbers
 * written into the file. SetUp writes the same model in the form the test parameter names, so each
 * test runs on the binary and on the text file and must pass on both. A test starts its loads,
 * waits for the server to go idle and then resolves handles: from the document down to nodes,
 * meshes, materials and skins, from the flattened scene, or from the clips.
 */
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "engine/anim/clip.hpp"
#include "engine/assets/gltf.hpp"
#include "engine/assets/scene.hpp"
#include "engine/assets/server.hpp"
#include "engine/tests/assets/character_fixture.hpp"
#include "engine/tests/assets/test_dir.hpp"

namespace engine::assets {
namespace {

using testing::HandR;
using testing::Hips;
using testing::Spine;

class GltfImport : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        root = testing::fresh_dir();
        // The extension alone tells GltfBuilder::save which form to write.
        path = std::string("models/character.") + GetParam();
        testing::write_character(root / path);
    }
    std::filesystem::path root;
    std::string path;
};

TEST_P(GltfImport, DocumentHoldsNodesMeshesMaterialsAndSkins) {
    AssetServer server(root);
    auto doc_h = server.load_gltf(path);
    server.wait_idle();
    const Gltf* doc = server.get(doc_h);
    ASSERT_TRUE(doc) << server.failure(doc_h.id()).value_or("");

    ASSERT_EQ(doc->nodes.size(), 5u);
    ASSERT_TRUE(doc->named_nodes.contains("hand_r"));
    const GltfNode* hand = server.get(doc->named_nodes.at("hand_r"));
    ASSERT_TRUE(hand);
    EXPECT_EQ(hand->index, 3u);
    EXPECT_EQ(hand->transform.translation, glm::vec3(-0.3f, 0.2f, 0.0f));
    const GltfNode* rig = server.get(doc->nodes[0]);
    ASSERT_EQ(rig->children.size(), 2u);
    // Equal ids mean the same asset, so the child is the document's own node and not a second
    // copy.
    EXPECT_EQ(rig->children[0].id(), doc->nodes[1].id());
    EXPECT_EQ(rig->children[1].id(), doc->nodes[4].id());

    const GltfNode* body = server.get(doc->nodes[4]);
    ASSERT_TRUE(body->mesh);
    const GltfMesh* mesh = server.get(body->mesh);
    ASSERT_EQ(mesh->primitives.size(), 1u);
    EXPECT_EQ(mesh->primitives[0].material_index, 0u);
    const Mesh* data = server.get(mesh->primitives[0].mesh);
    ASSERT_TRUE(data) << "mesh data stays readable on the CPU";
    EXPECT_EQ(data->positions.size(), 4u);
    // The file holds 16-bit indices; the mesh widens them to 32 bits.
    EXPECT_EQ(data->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(data->normals.size(), 4u) << "normals are made when the file has none";
    // The first triangle has the edges (1, 0, 0) and (1, 2, 0), whose cross product (0, 0, 2)
    // normalises to +z.
    EXPECT_EQ(data->normals[0], glm::vec3(0, 0, 1));
    ASSERT_TRUE(data->skinned());
    // Vertex 2 is an upper one. Its 1 is a position in the skin's joint list, which is the spine,
    // and not node 1.
    EXPECT_EQ(data->joints[2], glm::u16vec4(1, 0, 0, 0));
    EXPECT_EQ(data->bounds().max, glm::vec3(0.5f, 2.0f, 0.0f));

    ASSERT_EQ(doc->materials.size(), 2u);
    const GltfMaterial* skin_mat = server.get(mesh->primitives[0].material);
    ASSERT_TRUE(skin_mat);
    EXPECT_EQ(skin_mat->name, "skin");
    EXPECT_EQ(skin_mat->base_color, glm::vec4(0.8f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(skin_mat->roughness, 0.75f);
    EXPECT_EQ(skin_mat->metallic, 0.0f);
    EXPECT_EQ(skin_mat->alpha_mode, AlphaMode::Opaque);
    EXPECT_EQ(server.get(doc->materials[1])->alpha_mode, AlphaMode::Blend);

    ASSERT_EQ(doc->skins.size(), 1u);
    const Skin* skin = server.get(doc->skins[0]);
    EXPECT_EQ(skin->joints, (std::vector<std::uint32_t>{Hips, Spine}));
    // Column 3 is the translation: the spine rests at y 1.5, and the inverse takes that off.
    EXPECT_EQ(skin->inverse_bind_matrices[1][3], glm::vec4(0, -1.5f, 0, 1));
}

TEST_P(GltfImport, SceneIsTheFlattenedNodeTree) {
    AssetServer server(root);
    auto h = server.load_scene(path, 0);
    server.wait_idle();
    const Scene* scene = server.get(h);
    ASSERT_TRUE(scene);
    std::vector<std::string> names;
    for (const SceneNode& n : scene->nodes)
        names.push_back(n.name);
    // This is both the file's order and a depth-first walk of the tree, so the indices below equal
    // the file's node numbers.
    EXPECT_EQ(names, (std::vector<std::string>{"rig", "hips", "spine", "hand_r", "body"}));
    EXPECT_EQ(scene->roots, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(scene->nodes[0].children, (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(scene->nodes[2].children, (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(scene->nodes[1].transform.translation, glm::vec3(0, 1, 0));
    EXPECT_EQ(scene->nodes[4].primitives.size(), 1u);
    ASSERT_TRUE(scene->nodes[4].skin);
    // The node's skin is an index into the scene's own list, and the joints are positions in
    // scene->nodes: hips and spine.
    EXPECT_EQ(scene->skins.at(*scene->nodes[4].skin).joints, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(scene->animated);
}

TEST_P(GltfImport, ClipsByIndexKeepTheirInterpolation) {
    AssetServer server(root);
    std::vector<Handle<anim::AnimationClip>> clips;
    for (std::uint32_t i = 0; i < 3; ++i)
        clips.push_back(server.load_clip(path, i));
    server.wait_idle();
    // A step keeps the earlier key right up to the next, so 0.49 s still gives 0 and 0.5 s gives
    // 1. Halfway through the quarter turn is 45 degrees, a quaternion of sin and cos of 22.5
    // degrees. Translations leave w at 0.
    struct Case {
        std::uint32_t clip;
        anim::Interpolation interpolation;
        std::uint32_t node;
        float time;
        glm::vec4 value;
    } cases[] = {
        {0, anim::Interpolation::Step, HandR, 0.49f, {0, 0, 0, 0}},
        {0, anim::Interpolation::Step, HandR, 0.5f, {1, 0, 0, 0}},
        {0, anim::Interpolation::Step, HandR, 0.99f, {1, 0, 0, 0}},
        {1, anim::Interpolation::Linear, Spine, 0.5f, {0, 0.38268343f, 0, 0.92387953f}},
        {2, anim::Interpolation::CubicSpline, Hips, 0.5f, {0, 1.53125f, 0, 0}},
        {2, anim::Interpolation::CubicSpline, Hips, 1.0f, {0, 2.0f, 0, 0}},
    };
    for (const Case& c : cases) {
        const anim::AnimationClip* clip = server.get(clips[c.clip]);
        ASSERT_TRUE(clip);
        ASSERT_EQ(clip->channels.size(), 1u);
        const anim::Channel& ch = clip->channels[0];
        EXPECT_EQ(ch.interpolation, c.interpolation);
        EXPECT_EQ(ch.target_node, c.node);
        // Cubic tangents are scaled by the 2 s between the keys. At 0.5 s, a quarter of the way, y
        // is 0.84375 * 1 + 0.140625 * 2 + 0.15625 * 2 + 0.046875 * 2 = 1.53125. Halfway it is
        // already 2, the value of the last key, as the tangents push it above the straight line's
        // 1.5.
        glm::vec4 v = anim::sample(ch, c.time);
        EXPECT_TRUE(glm::all(glm::epsilonEqual(v, c.value, 1e-5f)))
            << "clip " << c.clip << " at " << c.time << ": " << v.x << " " << v.y << " " << v.z << " " << v.w;
    }
    EXPECT_EQ(server.get(clips[0])->name, "attack");
    // The duration is the time of the last key.
    EXPECT_EQ(server.get(clips[2])->duration, 2.0f);
}

INSTANTIATE_TEST_SUITE_P(BinaryAndText, GltfImport, ::testing::Values("glb", "gltf"));

}  // namespace
}  // namespace engine::assets
