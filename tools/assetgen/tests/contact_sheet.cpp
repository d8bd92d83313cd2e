// Contact sheet: every character and monster model, posed from its own clips on the CPU and drawn
// offscreen by the engine's renderer into one PNG grid for people to look at.
// Rows: rest pose, walk mid-stride, attack at its peak, seated (heroes) or idle (monsters),
// and a last row with the non-player characters and class models in rest pose.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "engine/render/renderer.hpp"
#include "tools/assetgen/tests/gltf_view.hpp"

namespace fs = std::filesystem;
using namespace assetgen::test;
namespace er = engine::render;

namespace {

// Runs during static initialisation, ahead of the tests. RTLD_NODELETE keeps the library mapped
// even after a later dlclose drops its last reference. The result of dlopen is ignored, so a
// machine without this library simply carries on.
const bool kDriverPinned = [] {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    return true;
}();

// Pixels per cell. With 15 columns and 5 rows the finished sheet is 2400 by 1000.
constexpr uint32_t kCellW = 160, kCellH = 200;

// Which clip to sample and at what second. A default-made Pose means the rest pose, because
// posed_worlds skips sampling when clip is negative.
struct Pose {
    int clip = -1;  // -1: rest
    float time = 0;
};

// Node world matrices with the clip sampled at `time` in place of the rest transforms it animates.
std::vector<glm::mat4> posed_worlds(const tinygltf::Model& m, Pose pose) {
    // Starts from identity, since glTF leaves out any of the three that a node does not set.
    std::vector<glm::vec3> t(m.nodes.size(), glm::vec3(0)), s(m.nodes.size(), glm::vec3(1));
    std::vector<glm::quat> r(m.nodes.size(), glm::quat(1, 0, 0, 0));
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const auto& n = m.nodes[i];
        if (n.translation.size() == 3) t[i] = glm::vec3(n.translation[0], n.translation[1], n.translation[2]);
        // glTF stores quaternions as x, y, z, w, while this glm constructor takes w first. The
        // sampled keys below are reordered the same way.
        if (n.rotation.size() == 4)
            r[i] = glm::quat(float(n.rotation[3]), float(n.rotation[0]), float(n.rotation[1]),
                             float(n.rotation[2]));
        if (n.scale.size() == 3) s[i] = glm::vec3(n.scale[0], n.scale[1], n.scale[2]);
    }
    // A clip that is not negative must be an index the model really has; it is used without a
    // range check.
    if (pose.clip >= 0) {
        const auto& a = m.animations[size_t(pose.clip)];
        for (const auto& c : a.channels) {
            const auto& smp = a.samplers[size_t(c.sampler)];
            auto times = read<float>(m, smp.input, 1);
            size_t k = 0;
            // Finds the key at or before the wanted time, relying on ascending times and stopping
            // with k + 1 still in range. For keys 0, 0.5, 1 and time 0.7, k ends at 1 and u
            // becomes (0.7 - 0.5) / 0.5 = 0.4.
            while (k + 2 < times.size() && times[k + 1] < pose.time)
                ++k;
            // The clamp holds the first or last key when the time lies outside the clip. A single
            // key has no span to divide by, so it gets 0, and k1 below then falls back on the same
            // key.
            float u = times.size() < 2
                          ? 0
                          : glm::clamp((pose.time - times[k]) / (times[k + 1] - times[k]), 0.0f, 1.0f);
            size_t k1 = std::min(k + 1, times.size() - 1);
            // Only rotation and translation are sampled; a channel on another path leaves the rest
            // value in place.
            if (c.target_path == "rotation") {
                auto q = read<float>(m, smp.output, 4);
                glm::quat a0(q[k * 4 + 3], q[k * 4], q[k * 4 + 1], q[k * 4 + 2]);
                glm::quat a1(q[k1 * 4 + 3], q[k1 * 4], q[k1 * 4 + 1], q[k1 * 4 + 2]);
                r[size_t(c.target_node)] = glm::slerp(a0, a1, u);
            } else if (c.target_path == "translation") {
                auto v = read<float>(m, smp.output, 3);
                glm::vec3 a0(v[k * 3], v[k * 3 + 1], v[k * 3 + 2]),
                    a1(v[k1 * 3], v[k1 * 3 + 1], v[k1 * 3 + 2]);
                t[size_t(c.target_node)] = glm::mix(a0, a1, u);
            }
        }
    }
    auto par = parents(m);
    std::vector<glm::mat4> world(m.nodes.size());
    std::vector<bool> done(m.nodes.size(), false);
    // Nodes may be listed in any order, so a parent can come after its child. The recursion
    // resolves the parent first and caches each result, which means each node is computed once.
    std::function<glm::mat4(int)> get = [&](int n) -> glm::mat4 {
        if (done[size_t(n)]) return world[size_t(n)];
        glm::mat4 local = glm::translate(glm::mat4(1), t[size_t(n)]) * glm::mat4_cast(r[size_t(n)]) *
                          glm::scale(glm::mat4(1), s[size_t(n)]);
        // The parent goes on the left: a point is first moved by the node's own transform and then
        // by its ancestors'.
        world[size_t(n)] = par[size_t(n)] < 0 ? local : get(par[size_t(n)]) * local;
        done[size_t(n)] = true;
        return world[size_t(n)];
    };
    for (size_t i = 0; i < m.nodes.size(); ++i)
        get(int(i));
    return world;
}

// One primitive ready to upload. Primitives stay apart because each has its own material.
struct Part {
    er::MeshData mesh;
    er::StandardMaterial material;
};

// CPU skinning of every primitive into world-space meshes.
std::vector<Part> posed_parts(const tinygltf::Model& m, Pose pose) {
    auto world = posed_worlds(m, pose);
    std::vector<Part> parts;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const auto& node = m.nodes[i];
        // Nodes without a mesh, such as joints, matter only through the matrices they gave to
        // `world`.
        if (node.mesh < 0) continue;
        std::vector<glm::mat4> joints;
        // The inverse bind matrix takes a vertex from the bind pose into the joint's space, and
        // the joint's posed matrix takes it out to the world. `joints` keeps the order of
        // skin.joints because JOINTS_0 indexes that list, not the model's nodes.
        if (node.skin >= 0) {
            const auto& skin = m.skins[size_t(node.skin)];
            auto ibm = read<float>(m, skin.inverseBindMatrices, 16);
            for (size_t j = 0; j < skin.joints.size(); ++j) {
                glm::mat4 inv;
                // 64 bytes are 16 floats. glTF and glm both store matrices by column, so a plain
                // copy is enough.
                std::memcpy(&inv[0][0], &ibm[j * 16], 64);
                joints.push_back(world[size_t(skin.joints[j])] * inv);
            }
        }
        for (const auto& prim : m.meshes[size_t(node.mesh)].primitives) {
            auto pos = read<float>(m, prim.attributes.at("POSITION"), 3);
            auto nrm = read<float>(m, prim.attributes.at("NORMAL"), 3);
            std::vector<uint8_t> jid;
            std::vector<float> wts;
            // Skinned primitives must store joint ids as unsigned bytes and weights as floats,
            // since read() copies raw memory without converting.
            if (!joints.empty()) {
                jid = read<uint8_t>(m, prim.attributes.at("JOINTS_0"), 4);
                wts = read<float>(m, prim.attributes.at("WEIGHTS_0"), 4);
            }
            Part part;
            for (size_t v = 0; v * 3 < pos.size(); ++v) {
                // Starts at zero because the skinned case is a weighted sum: weights 0.75 and 0.25
                // give 0.75 of one joint matrix plus 0.25 of the other. A skinned node's own
                // matrix is left out, as glTF requires, while a rigid mesh uses it directly.
                glm::mat4 mm(0);
                if (joints.empty()) {
                    mm = world[i];
                } else {
                    for (int k = 0; k < 4; ++k)
                        mm += joints[jid[v * 4 + size_t(k)]] * wts[v * 4 + size_t(k)];
                }
                part.mesh.positions.push_back(
                    glm::vec3(mm * glm::vec4(pos[v * 3], pos[v * 3 + 1], pos[v * 3 + 2], 1)));
                // The mat3 drops the translation, which must not move a direction. Normalising is
                // needed because scaling and blending matrices both change the length.
                part.mesh.normals.push_back(
                    glm::normalize(glm::mat3(mm) * glm::vec3(nrm[v * 3], nrm[v * 3 + 1], nrm[v * 3 + 2])));
            }
            const auto& a = m.accessors[size_t(prim.indices)];
            // 16-bit indices are widened one by one; anything else is read as 32-bit. The
            // primitive must have both indices and a material.
            if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                for (auto x : read<uint16_t>(m, prim.indices, 1))
                    part.mesh.indices.push_back(x);
            } else {
                part.mesh.indices = read<uint32_t>(m, prim.indices, 1);
            }
            const auto& mat = m.materials[size_t(prim.material)].pbrMetallicRoughness;
            // glTF colour factors are linear already, so they must not pass through an sRGB
            // conversion.
            part.material.base_color = er::Color::from_linear(
                float(mat.baseColorFactor[0]), float(mat.baseColorFactor[1]), float(mat.baseColorFactor[2]));
            part.material.metallic = float(mat.metallicFactor);
            part.material.perceptual_roughness = float(mat.roughnessFactor);
            parts.push_back(std::move(part));
        }
    }
    return parts;
}

struct Cell {
    std::string file;
    Pose pose;
};

}  // namespace

TEST(ContactSheet, EveryFigureDrawsInEveryPose) {
    const fs::path dir = VELMORA_ASSET_DIR;
    auto created = er::Renderer::create({});
    ASSERT_TRUE(created.ok()) << created.error();
    auto& r = *created.value();
    // One target serves every cell, so its pixels have to be copied out before the next cell is
    // rendered.
    auto target = r.create_target(kCellW, kCellH);
    ASSERT_TRUE(target.ok()) << target.error();

    const std::vector<std::string> animated = {"body_warrior", "body_rogue", "body_priest",   "skeleton",
                                               "goblin",       "orc",        "ghoul",         "troll",
                                               "golem",        "banshee",    "shadowstalker", "minotaur",
                                               "deathknight",  "frostgiant", "lich"};
    const std::vector<std::string> still = {
        "vendor",         "brannowick",    "vendor_cloth", "vendor_leather", "vendor_studded",
        "vendor_chain",   "vendor_splint", "vendor_plate", "vendor_shield",  "vendor_cloak",
        "vendor_weapons", "player",        "rogue",        "priest"};
    const int cols = int(animated.size()), rows = 5;
    std::vector<std::vector<Cell>> grid(rows);
    for (const auto& name : animated) {
        // The two families number their clips differently. The walk is clip 5 for heroes and 2 for
        // monsters, row 3 takes clip 4 or 1, and the attack is clip 0 for both.
        bool hero = name.rfind("body_", 0) == 0;
        grid[0].push_back({name, {}});
        grid[1].push_back({name, {hero ? 5 : 2, hero ? 0.2f : 0.3f}});
        grid[2].push_back({name, {0, hero ? 0.16f : 0.18f}});
        grid[3].push_back({name, {hero ? 4 : 1, 0.5f}});
    }
    for (const auto& name : still)
        grid[4].push_back({name, {}});

    // Filling with 255 first makes alpha opaque; the loop below then darkens only the colour
    // bytes. The last row has 14 figures for 15 columns, so its final cell keeps this grey.
    std::vector<uint8_t> sheet(size_t(cols) * kCellW * rows * kCellH * 4, 255);
    for (size_t i = 0; i < sheet.size(); i += 4)
        sheet[i] = sheet[i + 1] = sheet[i + 2] = 40;  // empty cells
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < int(grid[size_t(row)].size()); ++col) {
            const Cell& cell = grid[size_t(row)][size_t(col)];
            auto m = load_glb((dir / "models" / (cell.file + ".glb")).string());
            ASSERT_TRUE(m) << cell.file;
            // Measured on the rest pose, not the sampled one, so a figure keeps the same scale in
            // each row of its column.
            Box rest = bounds(*m);
            std::vector<er::MeshId> meshes;
            std::vector<er::MaterialId> mats;
            er::FrameDesc frame;
            for (auto& part : posed_parts(*m, cell.pose)) {
                auto id = r.add_mesh(part.mesh);
                ASSERT_TRUE(id.ok()) << cell.file << ": " << id.error();
                meshes.push_back(id.value());
                mats.push_back(r.add_material(part.material));
                // The vertices are already in world space, hence the identity transform.
                frame.draws.push_back({meshes.back(), mats.back(), glm::mat4(1)});
            }
            // Seen from the front and a little to the figure's left, framed on its rest height.
            const float h = rest.hi.y;
            const glm::vec3 aim(0, h * 0.5f, 0);
            // For a figure 2 units tall the aim is (0, 1, 0), dist is 3.1 and the camera stands at
            // (1.302, 1.3, 2.79). The view then spans about 2.26 units at the aim point, leaving a
            // small margin. The framing takes the feet to be at y = 0.
            const float dist = h * 1.4f + 0.3f;
            er::ViewDesc view;
            view.camera_world =
                er::look_at_transform(aim + glm::vec3(dist * 0.42f, h * 0.15f, dist * 0.9f), aim);
            view.projection.fov_y = 0.7f;
            view.target = target.value();
            view.clear = er::Color::srgb(0.16f, 0.17f, 0.2f);
            frame.views.push_back(view);
            frame.ambient = {er::Color{}, 900.0f};
            frame.sun =
                er::DirectionalLight{er::Color{}, 4000.0f, glm::normalize(glm::vec3(-0.4f, -1.0f, -0.7f))};
            auto stats = r.render(frame);
            ASSERT_TRUE(stats.ok()) << stats.error();
            auto img = r.read_target(target.value());
            ASSERT_TRUE(img.ok()) << img.error();
            int drawn = 0;
            // The top left pixel stands for the background, so the figure must stay out of that
            // corner.
            const uint8_t* bg = img.value().pixel(0, 0);
            for (uint32_t y = 0; y < kCellH; ++y)
                for (uint32_t x = 0; x < kCellW; ++x) {
                    const uint8_t* p = img.value().pixel(x, y);
                    // The comparison binds last, so each pixel adds 0 or 1. Channel differences of
                    // 5, 4 and 3 sum to 12 and do not count; 5, 4 and 4 do.
                    drawn += std::abs(int(p[0]) - bg[0]) + std::abs(int(p[1]) - bg[1]) +
                                 std::abs(int(p[2]) - bg[2]) >
                             12;
                    // Skips whole sheet rows, then cells to the left, then pixels. Row 1, column
                    // 2, x 3, y 4 gives (200 + 4) * 2400 + 320 + 3 = 489923, times 4 bytes.
                    uint8_t* d = &sheet[((size_t(row) * kCellH + y) * size_t(cols) * kCellW +
                                         size_t(col) * kCellW + x) *
                                        4];
                    std::memcpy(d, p, 4);
                }
            // The bar is 800 of 32000 pixels. It is an EXPECT so that a poor cell is reported and
            // the sheet still gets written for viewing.
            EXPECT_GT(drawn, int(kCellW * kCellH / 40))
                << cell.file << " row " << row << ": hardly anything drawn";
            // Released per cell, so meshes and materials do not pile up over the whole grid.
            for (auto id : meshes)
                r.remove_mesh(id);
            for (auto id : mats)
                r.remove_material(id);
        }
    r.wait_idle();
    const std::string out = (fs::path(CONTACT_SHEET_DIR) / "contact_sheet.png").string();
    // The last argument is the length of one row in bytes. The writer returns 0 on failure and
    // does not create folders, so the output folder must exist.
    ASSERT_TRUE(stbi_write_png(out.c_str(), cols * int(kCellW), rows * int(kCellH), 4, sheet.data(),
                               cols * int(kCellW) * 4));
    std::printf("contact sheet: %s\n", out.c_str());
}
