#pragma once
// Meshes built at run time: a triangle list with optional attributes and 32-bit indices.
#include <glm/glm.hpp>
#include <glm/gtc/type_precision.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::render {

struct Aabb {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};

    glm::vec3 center() const { return (min + max) * 0.5f; }
    glm::vec3 half_extents() const { return (max - min) * 0.5f; }
    // Box around this one after an affine transform.
    Aabb transformed(const glm::mat4& m) const;
};

struct MeshData {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;  // empty: (0, 1, 0) for all
    std::vector<glm::vec2> uvs;      // empty: (0, 0)
    std::vector<glm::vec4> colors;   // linear RGBA, multiplies the base colour; empty: white
    std::vector<uint32_t> indices;   // empty: positions taken in order
    // Skinning: four joint indices and weights per vertex, both empty or both full. A skinned mesh
    // is drawn with the joint matrices of its draw and without its model matrix.
    std::vector<glm::u16vec4> joints;
    std::vector<glm::vec4> weights;

    // Bounding box of the positions; none for an empty mesh.
    std::optional<Aabb> compute_aabb() const;
    // Empty text when the mesh can be drawn, else why not.
    std::string validate() const;
    bool skinned() const { return !joints.empty(); }
    uint32_t index_count() const { return uint32_t(indices.empty() ? positions.size() : indices.size()); }
};

// Box centred on the origin with per-face normals and uvs.
MeshData make_cuboid(glm::vec3 half_size);
// Square in the XZ plane facing +Y, centred on the origin.
MeshData make_plane(float half_size);
// Indices of a strip of `quads` quads over vertex pairs (0, 1), (2, 3), ...: quad i is the triangles
// (2i, 2i+2, 2i+1) and (2i+1, 2i+2, 2i+3).
std::vector<uint32_t> strip_indices(uint32_t quads);

}  // namespace engine::render
