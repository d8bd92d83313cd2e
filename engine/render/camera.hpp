#pragma once
// Camera math: projection, world-to-viewport, viewport-to-world ray, frustum culling.
// A camera looks along its local -Z with +Y up; viewport coordinates are logical pixels from the
// top-left corner of the camera's target.
#include "engine/render/mesh.hpp"

#include <glm/glm.hpp>

#include <optional>

namespace engine::render {

struct PerspectiveProjection {
    float fov_y = 0.785398163f;  // radians (45 degrees)
    float near = 0.1f;
    float far = 1000.0f;

    // Clip-space matrix for Vulkan: depth 0..1, +Y up in the world is up on screen.
    glm::mat4 matrix(float aspect) const;
};

struct Ray3d {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};  // unit length
    glm::vec3 at(float t) const { return origin + direction * t; }
};

// Everything a camera needs to project: its world transform, projection and target size.
struct CameraView {
    glm::mat4 world{1.0f};  // camera-to-world
    PerspectiveProjection projection;
    glm::vec2 viewport_size{1.0f, 1.0f};  // logical pixels

    glm::mat4 view_matrix() const;
    glm::mat4 view_projection() const;
    glm::vec3 position() const { return glm::vec3(world[3]); }
};

// None when the point is behind the camera, beyond its far plane, or the view is degenerate.
std::optional<glm::vec2> world_to_viewport(const CameraView& camera, glm::vec3 world_point);
// Ray from the near plane through the viewport point; none for a degenerate view.
std::optional<Ray3d> viewport_to_world(const CameraView& camera, glm::vec2 viewport_point);

struct Frustum {
    glm::vec4 planes[6];  // inward normals: dot(n, p) + d >= 0 inside

    static Frustum from_view_projection(const glm::mat4& view_proj);
    bool intersects(const Aabb& world_box) const;
};

// Transform that places a camera (or light) at `eye` looking at `target`.
glm::mat4 look_at_transform(glm::vec3 eye, glm::vec3 target, glm::vec3 up = {0.0f, 1.0f, 0.0f});

}  // namespace engine::render
