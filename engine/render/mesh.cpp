/*
 * Builds simple triangle meshes on the CPU, bounds them and checks that their arrays agree before
 * drawing. The shape builders emit counter-clockwise triangles seen from the side their normals
 * face, which back-face culling depends on.
 */
#include "engine/render/mesh.hpp"

#include <fmt/format.h>

#include <cmath>

namespace engine::render {

Aabb Aabb::transformed(const glm::mat4& m) const {
    // Arvo's method: the new extent along each axis is the sum of |m| times the old half extents.
    glm::vec3 c = glm::vec3(m * glm::vec4(center(), 1.0f));
    // glm matrices are column-major, so m[j][i] below is row i, column j. A 45 degree turn about Z
    // of half extents (1, 1, 1) gives about 1.414 in x and y.
    glm::vec3 h = half_extents();
    glm::vec3 e{0.0f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            e[i] += std::abs(m[j][i]) * h[j];
    return {c - e, c + e};
}

std::optional<Aabb> MeshData::compute_aabb() const {
    if (positions.empty()) return std::nullopt;
    // Starts at a real point; a zero box would wrongly include the origin.
    Aabb b{positions[0], positions[0]};
    for (const auto& p : positions) {
        b.min = glm::min(b.min, p);
        b.max = glm::max(b.max, p);
    }
    return b;
}

// Returns the first problem found. Without indices the positions themselves must form whole
// triangles, so their count has to be a multiple of 3.
std::string MeshData::validate() const {
    size_t n = positions.size();
    if (n == 0) return "mesh has no positions";
    if (!normals.empty() && normals.size() != n)
        return fmt::format("mesh has {} normals for {} positions", normals.size(), n);
    if (!uvs.empty() && uvs.size() != n)
        return fmt::format("mesh has {} uvs for {} positions", uvs.size(), n);
    if (!colors.empty() && colors.size() != n)
        return fmt::format("mesh has {} colours for {} positions", colors.size(), n);
    if (joints.size() != weights.size() || (!joints.empty() && joints.size() != n))
        return fmt::format("mesh has {} joint sets and {} weight sets for {} positions", joints.size(),
                           weights.size(), n);
    if (index_count() % 3 != 0)
        return fmt::format("mesh index count {} is not a multiple of 3", index_count());
    for (uint32_t i : indices)
        if (i >= n) return fmt::format("mesh index {} out of range ({} positions)", i, n);
    return {};
}

MeshData make_cuboid(glm::vec3 h) {
    MeshData m;
    // Each face: normal, and two axes spanning it (u x v = normal, counter-clockwise from outside).
    struct Face {
        glm::vec3 n, u, v;
    };
    const Face faces[6] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    for (const Face& f : faces) {
        uint32_t base = uint32_t(m.positions.size());
        const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (auto c : corners) {
            // The sum is a corner of the cube from -1 to 1, then scaled per axis. For the +X face,
            // corner (-1, -1) and h = (2, 1, 1), (1, -1, 1) becomes (2, -1, 1). Corners are not
            // shared between faces, so each keeps a flat normal.
            m.positions.push_back((f.n + f.u * c.x + f.v * c.y) * h);
            m.normals.push_back(f.n);
            // v is flipped so the face's top edge gets 0, matching images stored from the top row.
            m.uvs.push_back({(c.x + 1) * 0.5f, 1.0f - (c.y + 1) * 0.5f});
        }
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            m.indices.push_back(base + i);
    }
    return m;
}

// Neighbouring quads share a vertex pair: 2 quads give 0 2 1, 1 2 3, 2 4 3, 3 4 5 over 6 vertices.
// Zero quads give an empty list.
std::vector<uint32_t> strip_indices(uint32_t quads) {
    std::vector<uint32_t> out;
    out.reserve(std::size_t(quads) * 6);
    for (uint32_t i = 0; i < quads; ++i) {
        const uint32_t b = 2 * i;
        out.insert(out.end(), {b, b + 2, b + 1, b + 1, b + 2, b + 3});
    }
    return out;
}

MeshData make_plane(float s) {
    MeshData m;
    // In this order the first triangle's edges have a cross product along +Y, agreeing with the
    // normals.
    m.positions = {{-s, 0, s}, {s, 0, s}, {s, 0, -s}, {-s, 0, -s}};
    m.normals.assign(4, {0, 1, 0});
    m.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

}  // namespace engine::render
