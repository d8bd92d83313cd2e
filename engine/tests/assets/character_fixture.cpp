#include "engine/tests/assets/character_fixture.hpp"

#include "engine/tests/assets/gltf_fixture.hpp"

namespace engine::assets::testing {

void write_character(const std::filesystem::path& file) {
    GltfBuilder b;
    int skin_mat = b.material("skin", {0.8, 0.5, 0.25, 1.0});
    b.material("glass", {0.2, 0.4, 0.9, 0.5}, "BLEND");
    // A 1 x 2 quad standing on y = 0: lower vertices follow the hips, upper ones the spine.
    int body_mesh = b.mesh({-0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 2, 0, -0.5f, 2, 0}, {0, 1, 2, 0, 2, 3}, skin_mat,
                           {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
                           {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    b.node("rig", {}, {1, 4});
    b.node("hips", {0, 1, 0}, {2});
    b.node("spine", {0, 0.5, 0}, {3});
    b.node("hand_r", {-0.3, 0.2, 0});
    int body = b.node("body");
    b.model.nodes[body].mesh = body_mesh;
    b.model.nodes[body].skin = 0;

    tinygltf::Skin skin;
    skin.name = "rig";
    skin.joints = {Hips, Spine};
    // Inverse of each joint's world transform in the rest pose: hips at y 1, spine at y 1.5.
    std::vector<float> ibm = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1,    0, 1,
                              1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1.5f, 0, 1};
    skin.inverseBindMatrices =
        b.accessor(ibm.data(), ibm.size() * 4, 2, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4);
    b.model.skins.push_back(skin);
    b.scene({Rig});

    // Clip 0: the hand jumps (step). Clip 1: the spine turns a quarter about y (linear). Clip 2: the hips
    // bob (cubic spline: in-tangent, value, out-tangent per key).
    b.channel(0, HandR, "translation", "STEP", {0, 0.5f, 1}, {0, 0, 0, 1, 0, 0, 2, 0, 0});
    b.model.animations[0].name = "attack";
    b.channel(1, Spine, "rotation", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0.70710678f, 0, 0.70710678f});
    b.model.animations[1].name = "turn";
    b.channel(2, Hips, "translation", "CUBICSPLINE", {0, 2},
              {0, 0, 0, /*v*/ 0, 1, 0, /*out*/ 0, 1, 0, /*in*/ 0, -1, 0, /*v*/ 0, 2, 0, 0, 0, 0});
    b.model.animations[2].name = "bob";
    b.save(file);
}

}  // namespace engine::assets::testing
