#pragma once
// CPU-side triangle meshes, as imported. Kept in main memory: baking and bounding boxes read them.

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace engine::assets {

struct Aabb {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// A triangle list. Every attribute list is empty or as long as `positions`; `indices` always holds whole
// triangles whose entries are below the vertex count.
struct Mesh {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uv0;
    std::vector<glm::vec4> colors;
    std::vector<glm::u16vec4> joints;
    std::vector<glm::vec4> weights;
    std::vector<std::uint32_t> indices;

    std::size_t vertex_count() const { return positions.size(); }
    bool skinned() const { return !joints.empty() && !weights.empty(); }
    Aabb bounds() const;
};

// Smooth per-vertex normals from the triangles, for meshes that come without normals.
std::vector<glm::vec3> compute_normals(const std::vector<glm::vec3>& positions,
                                       const std::vector<std::uint32_t>& indices);

}  // namespace engine::assets
