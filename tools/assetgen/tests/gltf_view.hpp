/*
 * Turns a .glb into a tinygltf model and answers geometric questions about it. The accessor reader
 * feeds the position lists, node transforms are chained from child to root, and the two meet in a
 * bounding box. A separate walk from the scene roots decides which nodes remain for one side of
 * the body. The functions share no state and take the model by const reference. Apart from the
 * loaders they do not validate indices, so callers must pass a well-formed model.
 */
#pragma once
// Read-side helpers for the checks: load a .glb, walk its nodes, read positions, simulate pruning.
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tiny_gltf.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace assetgen::test {

// `why` is written only on failure; warnings are dropped either way.
inline std::optional<tinygltf::Model> load_glb(const std::string& path, std::string* why = nullptr) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model m;
    std::string err, warn;
    if (!loader.LoadBinaryFromFile(&m, &err, &warn, path)) {
        if (why) *why = err;
        return std::nullopt;
    }
    return m;
}

// Lets the generator's output be checked without writing it to disk.
inline std::optional<tinygltf::Model> load_glb_bytes(const std::vector<uint8_t>& bytes) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model m;
    std::string err, warn;
    if (!loader.LoadBinaryFromMemory(&m, &err, &warn, bytes.data(), unsigned(bytes.size())))
        return std::nullopt;
    return m;
}

// Builds translation * rotation * scale, the order glTF sets, so scale acts first. A part the node
// does not set counts as identity.
inline glm::mat4 local_matrix(const tinygltf::Node& n) {
    glm::mat4 m(1);
    if (n.translation.size() == 3)
        m = glm::translate(m, glm::vec3(n.translation[0], n.translation[1], n.translation[2]));
    if (n.rotation.size() == 4)
        m *= glm::mat4_cast(glm::quat(float(n.rotation[3]), float(n.rotation[0]), float(n.rotation[1]),
                                      float(n.rotation[2])));
    if (n.scale.size() == 3) m = glm::scale(m, glm::vec3(n.scale[0], n.scale[1], n.scale[2]));
    return m;
}

// glTF stores only child lists, so this inverts them. Roots keep -1, which ends the upward walk in
// world_matrix.
inline std::vector<int> parents(const tinygltf::Model& m) {
    std::vector<int> p(m.nodes.size(), -1);
    for (size_t i = 0; i < m.nodes.size(); ++i)
        for (int c : m.nodes[i].children)
            p[size_t(c)] = int(i);
    return p;
}

// Each ancestor is multiplied on the left: node 5 under 2 under 0 gives L0 * L2 * L5. The parent
// table is rebuilt on every call, so code needing all nodes does better with one table, as
// posed_worlds does.
inline glm::mat4 world_matrix(const tinygltf::Model& m, int node) {
    auto p = parents(m);
    glm::mat4 w(1);
    for (int n = node; n >= 0; n = p[size_t(n)])
        w = local_matrix(m.nodes[size_t(n)]) * w;
    return w;
}

// Copies an accessor into a flat array. T and `components` must match the stored type, as nothing
// is converted.
template <class T>
std::vector<T> read(const tinygltf::Model& m, int accessor, int components) {
    const auto& a = m.accessors[size_t(accessor)];
    const auto& v = m.bufferViews[size_t(a.bufferView)];
    const auto& b = m.buffers[size_t(v.buffer)];
    std::vector<T> out(a.count * size_t(components));
    // A stride of 0 means tightly packed. In an interleaved view with stride 24, element 2 starts
    // 48 bytes in, although a vec3 takes only 12.
    const size_t stride = v.byteStride ? v.byteStride : sizeof(T) * size_t(components);
    for (size_t i = 0; i < a.count; ++i)
        std::memcpy(&out[i * size_t(components)], b.data.data() + v.byteOffset + a.byteOffset + i * stride,
                    sizeof(T) * size_t(components));
    return out;
}

// Joins the vertices of all primitives, still in the mesh's own space.
inline std::vector<glm::vec3> positions(const tinygltf::Model& m, int mesh) {
    std::vector<glm::vec3> out;
    for (const auto& p : m.meshes[size_t(mesh)].primitives) {
        auto f = read<float>(m, p.attributes.at("POSITION"), 3);
        for (size_t i = 0; i + 2 < f.size(); i += 3)
            out.emplace_back(f[i], f[i + 1], f[i + 2]);
    }
    return out;
}

// Starts inside out, so the first point sets both corners. One axis is enough for empty(), because
// add() updates all three together.
struct Box {
    glm::vec3 lo{1e9f}, hi{-1e9f};
    void add(glm::vec3 v) { lo = glm::min(lo, v), hi = glm::max(hi, v); }
    glm::vec3 centre() const { return (lo + hi) * 0.5f; }
    bool empty() const { return lo.x > hi.x; }
};

// Bounds of the meshes of `nodes` (all mesh nodes when empty), in the space of the scene roots.
inline Box bounds(const tinygltf::Model& m, const std::vector<int>& nodes = {}) {
    Box box;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        if (m.nodes[i].mesh < 0) continue;
        if (!nodes.empty() && std::find(nodes.begin(), nodes.end(), int(i)) == nodes.end()) continue;
        // glTF ignores the node transform of a skinned mesh, so its stored positions are used as
        // they are, which is the bind pose.
        glm::mat4 w = m.nodes[i].skin >= 0 ? glm::mat4(1) : world_matrix(m, int(i));
        for (auto v : positions(m, m.nodes[i].mesh))
            box.add(glm::vec3(w * glm::vec4(v, 1)));
    }
    return box;
}

enum class Side { Whole, Left, Right, Unmarked };

// Looks for an underscore followed by the letter anywhere in the name. leg_l_pivot is marked 'l',
// but so would be any name with a word starting with l after an underscore.
inline bool marked(const std::string& name, char letter) {
    for (size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == '_' && name[i + 1] == letter) return true;
    return false;
}

// The client's worn-model pruning: which nodes of a spawned copy survive on a mount of this side.
inline std::vector<int> kept_nodes(const tinygltf::Model& m, Side side) {
    std::vector<int> kept;
    const auto& roots = m.scenes[0].nodes;
    // The flag tells whether an ancestor already carried this side's mark; unmarked nodes below
    // such an ancestor are kept.
    std::vector<std::pair<int, bool>> stack;
    for (int r : roots)
        stack.push_back({r, false});
    const char own = side == Side::Left ? 'l' : 'r', other = side == Side::Left ? 'r' : 'l';
    while (!stack.empty()) {
        auto [n, inside] = stack.back();
        stack.pop_back();
        const auto& node = m.nodes[size_t(n)];
        const std::string& name = node.name;
        bool keep = true;
        bool child_inside = inside;
        // Nameless nodes always stay and pass the flag on unchanged.
        if (!name.empty() && side != Side::Whole) {
            if (side == Side::Unmarked) {
                keep = !marked(name, 'l') && !marked(name, 'r');
            } else if (marked(name, other)) {
                keep = false;
            } else if (inside) {
                child_inside = true;
            } else if (marked(name, own)) {
                child_inside = true;
            } else {
                // An unmarked node outside a marked branch stays only if a direct child has this
                // side's mark. For Left, a root `boots` over `boot_l` and `boot_r` stays, `boot_l`
                // stays and `boot_r` goes.
                bool own_child = false;
                for (int c : node.children)
                    own_child |= marked(m.nodes[size_t(c)].name, own);
                keep = own_child;
            }
        }
        // Children are never pushed for a dropped node, so its whole subtree goes with it.
        if (!keep) continue;
        kept.push_back(n);
        for (int c : node.children)
            stack.push_back({c, child_inside});
    }
    return kept;
}

}  // namespace assetgen::test
