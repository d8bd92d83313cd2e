/*
 * Derives bounding boxes and smooth normals from triangle mesh data.
 */
#include "engine/assets/mesh.hpp"

namespace engine::assets {

Aabb Mesh::bounds() const {
    if (positions.empty()) return {};
    // Starting from a real vertex keeps the origin out of the box unless the mesh reaches it.
    Aabb box{positions.front(), positions.front()};
    for (const glm::vec3& p : positions) {
        box.min = glm::min(box.min, p);
        box.max = glm::max(box.max, p);
    }
    return box;
}

std::vector<glm::vec3> compute_normals(const std::vector<glm::vec3>& positions,
                                       const std::vector<std::uint32_t>& indices) {
    std::vector<glm::vec3> normals(positions.size(), glm::vec3(0.0f));
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const glm::vec3& a = positions[indices[i]];
        const glm::vec3& b = positions[indices[i + 1]];
        const glm::vec3& c = positions[indices[i + 2]];
        // The cross product is twice the triangle's area long, so larger triangles pull a shared
        // vertex's normal further their way.
        glm::vec3 n = glm::cross(b - a, c - a);  // area-weighted
        for (int k = 0; k < 3; ++k)
            normals[indices[i + k]] += n;
    }
    for (glm::vec3& n : normals) {
        float len = glm::length(n);
        // Unused vertices and those with only degenerate triangles sum to zero; they get +Y
        // instead of a division by zero.
        n = len > 0.0f ? n / len : glm::vec3(0, 1, 0);
    }
    return normals;
}

}  // namespace engine::assets
