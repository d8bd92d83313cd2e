/*
 * Converts between world space, Vulkan clip space and viewport pixels, and tests boxes against the
 * view volume. The projection matrix sets the convention the rest relies on: y flipped and depth
 * 0..1, which glm::perspective gives only with GLM_FORCE_DEPTH_ZERO_TO_ONE defined.
 * world_to_viewport uses that matrix, while viewport_to_world works from field of view and aspect,
 * so a change to the projection must be made in both.
 */
#include "engine/render/camera.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace engine::render {

namespace {
bool finite(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
}  // namespace

glm::mat4 PerspectiveProjection::matrix(float aspect) const {
    glm::mat4 p = glm::perspective(fov_y, aspect, near, far);
    p[1][1] *= -1.0f;  // Vulkan's clip space has +Y down
    return p;
}

glm::mat4 CameraView::view_matrix() const {
    return glm::inverse(world);
}

glm::mat4 CameraView::view_projection() const {
    float aspect = viewport_size.y > 0.0f ? viewport_size.x / viewport_size.y : 1.0f;
    return projection.matrix(aspect) * view_matrix();
}

std::optional<glm::vec2> world_to_viewport(const CameraView& camera, glm::vec3 p) {
    if (camera.viewport_size.x <= 0.0f || camera.viewport_size.y <= 0.0f) return std::nullopt;
    glm::vec4 clip = camera.view_projection() * glm::vec4(p, 1.0f);
    if (!(clip.w > 0.0f)) return std::nullopt;  // behind the camera (or NaN)
    glm::vec3 ndc = glm::vec3(clip) / clip.w;
    if (!finite(ndc) || ndc.z < 0.0f || ndc.z > 1.0f) return std::nullopt;
    // No y flip here, as the matrix has done it: in an 800x600 viewport, ndc (0, -0.5) gives (400,
    // 150), above the middle.
    return glm::vec2((ndc.x + 1.0f) * 0.5f * camera.viewport_size.x,
                     (ndc.y + 1.0f) * 0.5f * camera.viewport_size.y);
}

std::optional<Ray3d> viewport_to_world(const CameraView& camera, glm::vec2 vp) {
    if (camera.viewport_size.x <= 0.0f || camera.viewport_size.y <= 0.0f) return std::nullopt;
    // Built in camera space rather than by inverting the projection: far planes of 1000 and
    // more lose centimetres to float round-off that way.
    glm::vec2 ndc{vp.x / camera.viewport_size.x * 2.0f - 1.0f, vp.y / camera.viewport_size.y * 2.0f - 1.0f};
    float tan_half = std::tan(camera.projection.fov_y * 0.5f);
    float aspect = camera.viewport_size.x / camera.viewport_size.y;
    // A point one unit ahead, so scaling it by near puts it on the near plane. y is negated
    // because viewport y grows downwards: the top centre at 45 degrees gives (0, 0.414, -1).
    glm::vec3 local{ndc.x * tan_half * aspect, -ndc.y * tan_half, -1.0f};
    glm::vec3 origin = glm::vec3(camera.world * glm::vec4(local * camera.projection.near, 1.0f));
    // w = 0 leaves the camera's translation out of the direction.
    glm::vec3 d = glm::vec3(camera.world * glm::vec4(local, 0.0f));
    float len = glm::length(d);
    if (!finite(origin) || !std::isfinite(len) || len <= 0.0f) return std::nullopt;
    return Ray3d{origin, d / len};
}

Frustum Frustum::from_view_projection(const glm::mat4& m) {
    // Gribb-Hartmann: rows of the matrix combined; depth range 0..1 gives near = row 2.
    auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    Frustum f;
    // Clip x >= -w becomes dot(row 3 + row 0, p) >= 0; the other sides follow the same pattern.
    f.planes[0] = row(3) + row(0);
    f.planes[1] = row(3) - row(0);
    f.planes[2] = row(3) + row(1);
    f.planes[3] = row(3) - row(1);
    f.planes[4] = row(2);
    f.planes[5] = row(3) - row(2);
    // Divides d as well, so the plane equation yields distances in world units.
    for (auto& p : f.planes)
        p /= glm::length(glm::vec3(p));
    return f;
}

// Conservative: false only when the box lies wholly behind one plane, so a box outside near a
// corner may still pass.
bool Frustum::intersects(const Aabb& b) const {
    glm::vec3 c = b.center(), h = b.half_extents();
    for (const auto& p : planes) {
        // The box's reach along the plane normal: half extents (1, 2, 3) against normal (1, 0, 0)
        // give 1.
        float r = h.x * std::abs(p.x) + h.y * std::abs(p.y) + h.z * std::abs(p.z);
        if (glm::dot(glm::vec3(p), c) + p.w < -r) return false;
    }
    return true;
}

// lookAt maps world to camera; the inverse is the camera-to-world form that CameraView::world
// holds. `eye` must differ from `target`, and `up` must not be parallel to the line between them.
glm::mat4 look_at_transform(glm::vec3 eye, glm::vec3 target, glm::vec3 up) {
    return glm::inverse(glm::lookAt(eye, target, up));
}

}  // namespace engine::render
