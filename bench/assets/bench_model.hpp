/*
 * Generates an animated, skinned tube and saves it as a model file, with the same content on every
 * call. Geometry, joint chain, skin and clips all go into one builder, which is saved last. The
 * parts refer to each other by index, so the mesh and nodes must exist before whatever uses their
 * indices.
 */
#pragma once
// A model of the placeholder art's size for benchmarks: a 20-joint chain with a skinned mesh of a few
// hundred triangles, and three clips that move every joint.

#include <filesystem>

#include <cmath>

#include "engine/tests/assets/gltf_fixture.hpp"

namespace bench_support {

inline void write_bench_model(const std::filesystem::path& file) {
    engine::assets::testing::GltfBuilder b;
    constexpr int joints = 20, rings = 20, sides = 8;
    std::vector<float> pos;
    std::vector<std::uint16_t> idx, jnt;
    std::vector<float> wts;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < sides; ++s) {
            float a = 6.2831853f * s / sides;
            pos.insert(pos.end(), {0.2f * std::cos(a), 0.09f * r, 0.2f * std::sin(a)});
            // There are 21 vertex rings but 20 joints, so ring 20 is clamped to joint 19.
            jnt.insert(jnt.end(), {std::uint16_t(std::min(r, joints - 1)), 0, 0, 0});
            wts.insert(wts.end(), {1, 0, 0, 0});
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sides; ++s) {
            // The modulo closes the tube: at r = 0, s = 7 the corners are 7, 0, 15 and 8, not 7,
            // 8, 15 and 16.
            auto i0 = std::uint16_t(r * sides + s), i1 = std::uint16_t(r * sides + (s + 1) % sides);
            auto i2 = std::uint16_t(i0 + sides), i3 = std::uint16_t(i1 + sides);
            idx.insert(idx.end(), {i0, i2, i1, i1, i2, i3});
        }
    int mat = b.material("body", {0.6, 0.5, 0.4, 1});
    int mesh = b.mesh(pos, idx, mat, jnt, wts);
    std::vector<int> chain;
    for (int j = 0; j < joints; ++j)
        chain.push_back(b.node("joint" + std::to_string(j), {0, j ? 0.09 : 0.0, 0}));
    for (int j = 0; j + 1 < joints; ++j)
        b.model.nodes[chain[j]].children.push_back(chain[j + 1]);
    int body = b.node("body");
    b.model.nodes[body].mesh = mesh;
    // Index of the skin pushed further down, which must stay the model's first.
    b.model.nodes[body].skin = 0;
    int root = b.node("root", {}, {chain[0], body});
    tinygltf::Skin skin;
    skin.joints = chain;
    std::vector<float> ibm;
    // Column-major, with the translation in the last four values. It cancels the joint's rest
    // height, -0.9 for joint 10, so the rest pose leaves vertices in place.
    for (int j = 0; j < joints; ++j)
        ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.09f * j, 0, 1});
    skin.inverseBindMatrices =
        b.accessor(ibm.data(), ibm.size() * 4, joints, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4);
    b.model.skins.push_back(skin);
    b.scene({root});
    constexpr int keys = 30;
    std::vector<float> times;
    for (int k = 0; k < keys; ++k)
        times.push_back(k / 30.0f);
    for (int clip = 0; clip < 3; ++clip)
        for (int j = 0; j < joints; ++j) {
            std::vector<float> rot, tr;
            for (int k = 0; k < keys; ++k) {
                // Joint and clip shift the phase, so neighbouring joints and the three clips
                // differ. The quaternion is x, y, z, w about the y axis, hence the half angles.
                float a = 0.3f * std::sin(0.2f * k + j + clip);
                rot.insert(rot.end(), {0, std::sin(a / 2), 0, std::cos(a / 2)});
                // Animated translation replaces the node's own, so the 0.09 joint spacing is
                // repeated here.
                tr.insert(tr.end(), {0.01f * std::sin(0.3f * k), j ? 0.09f : 0.0f, 0});
            }
            b.channel(clip, chain[j], "rotation", "LINEAR", times, rot);
            b.channel(clip, chain[j], "translation", "LINEAR", times, tr);
        }
    b.save(file);
}

}  // namespace bench_support
