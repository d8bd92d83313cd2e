/*
 * Turns boxes, frustums, ellipsoids and extruded polygons into triangles with one normal per face.
 * A shape applies its own matrix to its points, then passes them through quad or tri, which
 * applies the builder's frame, and ends in emit, which computes the normal and appends to the
 * primitive of that material. Corners must run counter-clockwise seen from outside, and a
 * mirroring matrix is compensated at the stage that applies it, so shape matrix and frame can
 * mirror independently. Frame and joint stay in force until they are set again.
 */
#include "tools/assetgen/src/mesh.hpp"

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

namespace assetgen {

// Read right to left: a point is scaled first, then rotated, then moved, so the translation is
// neither scaled nor turned.
glm::mat4 trs(glm::vec3 t, glm::quat r, glm::vec3 s) {
    return glm::translate(glm::mat4(1), t) * glm::mat4_cast(r) * glm::scale(glm::mat4(1), s);
}

// Angles are in radians. The rightmost factor acts first, so a vector turns about z, then y, then
// x.
glm::quat euler_xyz(float x, float y, float z) {
    return glm::angleAxis(x, glm::vec3(1, 0, 0)) * glm::angleAxis(y, glm::vec3(0, 1, 0)) *
           glm::angleAxis(z, glm::vec3(0, 0, 1));
}

// Finds or creates the primitive for a material. The map stores positions in prims_ rather than
// pointers because growing the vector may move its elements; for the same reason the returned
// reference must not be held across a call that adds a material.
Primitive& MeshBuilder::prim(int material) {
    auto it = by_material_.find(material);
    if (it != by_material_.end()) return prims_[it->second];
    by_material_[material] = prims_.size();
    prims_.push_back(Primitive{.material = material});
    return prims_.back();
}

void MeshBuilder::emit(int material, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    // The cross product is as long as twice the triangle's area, so a near-zero length marks a
    // collapsed face whose normal could not be computed. Returning before prim also keeps a
    // material with only such faces from leaving an empty primitive.
    glm::vec3 n = glm::cross(b - a, c - a);
    float len = glm::length(n);
    if (len < 1e-12f) return;  // degenerate faces only cost vertices
    n /= len;
    Primitive& p = prim(material);
    // Vertices are not shared between faces, since each needs its own face normal. The second
    // triangle of a material therefore gets indices 3, 4 and 5.
    auto base = static_cast<uint32_t>(p.positions.size());
    for (glm::vec3 v : {a, b, c}) {
        p.positions.push_back(v);
        p.normals.push_back(n);
        // The joint list has to be either empty or as long as positions, so the joint is chosen
        // before the first face of a material is added. The cast limits joints to 0..255.
        if (joint_ >= 0) p.joints.push_back(static_cast<uint8_t>(joint_));
    }
    p.indices.insert(p.indices.end(), {base, base + 1, base + 2});
}

void MeshBuilder::tri(int material, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    auto f = [&](glm::vec3 v) { return glm::vec3(frame_ * glm::vec4(v, 1)); };
    glm::vec3 fa = f(a), fb = f(b), fc = f(c);
    // A mirroring frame turns faces inside out: keep them facing outwards.
    if (glm::determinant(glm::mat3(frame_)) < 0) std::swap(fb, fc);
    emit(material, fa, fb, fc);
}

// Split along the a to c diagonal, so the four corners should be coplanar and form a convex
// outline.
void MeshBuilder::quad(int material, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
    tri(material, a, b, c);
    tri(material, a, c, d);
}

namespace {
struct Placed {
    glm::mat4 m;
    bool flip;
    glm::vec3 operator()(glm::vec3 v) const { return glm::vec3(m * glm::vec4(v, 1)); }
};
// A negative determinant of the upper 3x3 part means the matrix mirrors: a scale of (-1, 1, 1)
// gives -1. Translation plays no part.
Placed placed(const glm::mat4& m) {
    return {m, glm::determinant(glm::mat3(m)) < 0};
}
}  // namespace

void MeshBuilder::box(int material, glm::vec3 c, glm::vec3 h, const glm::mat4& m) {
    Placed p = placed(m);
    auto v = [&](float x, float y, float z) { return p(c + glm::vec3(x * h.x, y * h.y, z * h.z)); };
    auto q = [&](glm::vec3 a, glm::vec3 b, glm::vec3 cc, glm::vec3 d) {
        // Swapping b and d walks the same corners the other way round, which cancels the mirroring
        // done by m.
        if (p.flip)
            quad(material, a, d, cc, b);
        else
            quad(material, a, b, cc, d);
    };
    // Corner order decides the normal. For half extents of 1, the first triangle here has edges
    // (0, 2, 0) and (0, 2, 2), whose cross product is (4, 0, 0), pointing along +X.
    q(v(1, -1, -1), v(1, 1, -1), v(1, 1, 1), v(1, -1, 1));      // +X
    q(v(-1, -1, 1), v(-1, 1, 1), v(-1, 1, -1), v(-1, -1, -1));  // -X
    q(v(-1, 1, -1), v(-1, 1, 1), v(1, 1, 1), v(1, 1, -1));      // +Y
    q(v(-1, -1, -1), v(1, -1, -1), v(1, -1, 1), v(-1, -1, 1));  // -Y
    q(v(-1, -1, 1), v(1, -1, 1), v(1, 1, 1), v(-1, 1, 1));      // +Z
    q(v(1, -1, -1), v(-1, -1, -1), v(-1, 1, -1), v(1, 1, -1));  // -Z
}

void MeshBuilder::cylinder(int material, glm::vec3 base, float r0, float r1, float height, int sides,
                           const glm::mat4& m) {
    Placed p = placed(m);
    auto t = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c) {
        if (p.flip)
            tri(material, p(a), p(c), p(b));
        else
            tri(material, p(a), p(b), p(c));
    };
    // Angle 0 points along +Z and grows towards +X, so a four-sided shape has its corners on the
    // axes until it is turned.
    const float step = 2.0f * float(M_PI) / float(sides);
    glm::vec3 top = base + glm::vec3(0, height, 0);
    for (int i = 0; i < sides; ++i) {
        float a0 = step * float(i), a1 = step * float(i + 1);
        glm::vec3 d0(std::sin(a0), 0, std::cos(a0)), d1(std::sin(a1), 0, std::cos(a1));
        glm::vec3 b0 = base + d0 * r0, b1 = base + d1 * r0, u0 = top + d0 * r1, u1 = top + d1 * r1;
        // A zero top radius makes a cone, with one triangle per side and no top cap. Four sides
        // give 16 triangles for a frustum and 8 for a cone with a base.
        if (r1 > 0) {
            t(b0, b1, u1);
            t(b0, u1, u0);
            t(top, u0, u1);
        } else {
            t(b0, b1, top);
        }
        if (r0 > 0) t(base, b1, b0);
    }
}

void MeshBuilder::sphere(int material, glm::vec3 c, glm::vec3 r, int slices, int stacks, const glm::mat4& m) {
    Placed p = placed(m);
    auto pt = [&](int i, int j) {
        // Ring 0 is the top pole and ring `stacks` the bottom one. The points come back already
        // placed by m, so the helper below only has to fix the winding.
        float th = float(M_PI) * float(j) / float(stacks);
        float ph = 2.0f * float(M_PI) * float(i) / float(slices);
        return p(c + r * glm::vec3(std::sin(th) * std::sin(ph), std::cos(th), std::sin(th) * std::cos(ph)));
    };
    auto t = [&](glm::vec3 a, glm::vec3 b, glm::vec3 cc) {
        if (p.flip)
            tri(material, a, cc, b);
        else
            tri(material, a, b, cc);
    };
    for (int j = 0; j < stacks; ++j) {
        for (int i = 0; i < slices; ++i) {
            glm::vec3 a = pt(i, j), b = pt(i + 1, j), cc = pt(i + 1, j + 1), d = pt(i, j + 1);
            // At a pole one edge of the patch shrinks to a point, so only one of its two triangles
            // is added there. Six slices and four stacks give 36 triangles.
            if (j > 0) t(a, d, b);
            if (j < stacks - 1) t(b, d, cc);
        }
    }
}

void MeshBuilder::slab(int material, const std::vector<glm::vec2>& o, float depth, const glm::mat4& m) {
    Placed p = placed(m);
    float hz = depth * 0.5f;
    auto t = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c) {
        if (p.flip)
            tri(material, p(a), p(c), p(b));
        else
            tri(material, p(a), p(b), p(c));
    };
    const size_t n = o.size();
    // Both faces are fans from the first point, which is why the outline has to be convex. The
    // back face swaps two corners to look towards -z.
    for (size_t i = 1; i + 1 < n; ++i) {
        t({o[0], hz}, {o[i], hz}, {o[i + 1], hz});
        t({o[0], -hz}, {o[i + 1], -hz}, {o[i], -hz});
    }
    for (size_t i = 0; i < n; ++i) {
        // The modulo joins the last point to the first, closing the side wall. A three-point
        // outline gives 2 face triangles and 6 side triangles.
        glm::vec2 a = o[i], b = o[(i + 1) % n];
        t({a, -hz}, {b, -hz}, {b, hz});
        t({a, -hz}, {b, hz}, {a, hz});
    }
}

glm::vec3 MeshBuilder::min_corner() const {
    // Starting from the largest float lets the first vertex replace it. With no vertices the
    // bounds stay inverted, lower corner above upper.
    glm::vec3 lo(std::numeric_limits<float>::max());
    for (const auto& p : prims_)
        for (auto v : p.positions)
            lo = glm::min(lo, v);
    return lo;
}

glm::vec3 MeshBuilder::max_corner() const {
    glm::vec3 hi(-std::numeric_limits<float>::max());
    for (const auto& p : prims_)
        for (auto v : p.positions)
            hi = glm::max(hi, v);
    return hi;
}

}  // namespace assetgen
