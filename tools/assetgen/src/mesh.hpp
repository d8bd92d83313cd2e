#pragma once
// Flat-shaded low-poly geometry, gathered per material so that each colour becomes one primitive.
#include <cstdint>
#include <map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace assetgen {

struct Primitive {
    int material = 0;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<uint8_t> joints;  // one rigid joint per vertex; empty for static meshes
    std::vector<uint32_t> indices;
};

// Affine helpers: every shape is a unit shape placed by a matrix.
glm::mat4 trs(glm::vec3 t, glm::quat r = glm::quat(1, 0, 0, 0), glm::vec3 s = glm::vec3(1));
glm::quat euler_xyz(float x, float y, float z);  // Rx(x) * Ry(y) * Rz(z)

class MeshBuilder {
public:
    // Faces added afterwards are bound to this joint (skinned meshes only).
    void set_joint(int joint) { joint_ = joint; }
    // Faces added afterwards are placed by this matrix as well (applied after each shape's own).
    void set_frame(const glm::mat4& m) { frame_ = m; }

    void tri(int material, glm::vec3 a, glm::vec3 b, glm::vec3 c);
    void quad(int material, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d);  // counter-clockwise

    // Axis-aligned box with the given centre and half extents, then placed by m.
    void box(int material, glm::vec3 centre, glm::vec3 half, const glm::mat4& m = glm::mat4(1));
    // Frustum along +Y from y0 to y1 (radii r0 at y0, r1 at y1), n sides, capped.
    void cylinder(int material, glm::vec3 base, float r0, float r1, float height, int sides,
                  const glm::mat4& m = glm::mat4(1));
    // Low-poly ellipsoid.
    void sphere(int material, glm::vec3 centre, glm::vec3 radii, int slices, int stacks,
                const glm::mat4& m = glm::mat4(1));
    // Convex polygon in the XY plane (counter-clockwise seen from +Z) extruded from z -depth/2 to +depth/2.
    void slab(int material, const std::vector<glm::vec2>& outline, float depth,
              const glm::mat4& m = glm::mat4(1));

    bool empty() const { return prims_.empty(); }
    const std::vector<Primitive>& primitives() const { return prims_; }
    std::vector<Primitive>& primitives() { return prims_; }

    // Bounds of every vertex, for checks.
    glm::vec3 min_corner() const;
    glm::vec3 max_corner() const;

private:
    Primitive& prim(int material);
    void emit(int material, glm::vec3 a, glm::vec3 b, glm::vec3 c);

    std::map<int, size_t> by_material_;
    std::vector<Primitive> prims_;
    glm::mat4 frame_{1.0f};
    int joint_ = -1;
};

}  // namespace assetgen
