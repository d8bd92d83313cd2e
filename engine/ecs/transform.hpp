#pragma once
// Local and world placement. Transform is relative to the parent; GlobalTransform is computed from the
// chain of parents once per frame in PostUpdate (system "transform_propagate"), so in Update it holds
// the placement of the previous frame. Entities with a Transform get a GlobalTransform automatically.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine::ecs {

class World;

struct Transform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};

    static Transform from_xyz(float x, float y, float z) { return from_translation({x, y, z}); }
    static Transform from_translation(glm::vec3 t) {
        Transform r;
        r.translation = t;
        return r;
    }
    static Transform from_rotation(glm::quat q) {
        Transform r;
        r.rotation = q;
        return r;
    }
    static Transform from_scale(glm::vec3 s) {
        Transform r;
        r.scale = s;
        return r;
    }
    Transform with_translation(glm::vec3 t) const {
        auto r = *this;
        r.translation = t;
        return r;
    }
    Transform with_rotation(glm::quat q) const {
        auto r = *this;
        r.rotation = q;
        return r;
    }
    Transform with_scale(glm::vec3 s) const {
        auto r = *this;
        r.scale = s;
        return r;
    }
    // Turns the entity so that its forward (-Z) points at `target`, with `up` as the up direction.
    Transform looking_at(glm::vec3 target, glm::vec3 up = {0.0f, 1.0f, 0.0f}) const;
    void look_at(glm::vec3 target, glm::vec3 up = {0.0f, 1.0f, 0.0f}) { *this = looking_at(target, up); }

    void rotate(glm::quat q) { rotation = glm::normalize(q * rotation); }
    void rotate_y(float radians) { rotate(glm::angleAxis(radians, glm::vec3{0.0f, 1.0f, 0.0f})); }
    void rotate_x(float radians) { rotate(glm::angleAxis(radians, glm::vec3{1.0f, 0.0f, 0.0f})); }

    glm::vec3 forward() const { return rotation * glm::vec3{0.0f, 0.0f, -1.0f}; }
    glm::vec3 right() const { return rotation * glm::vec3{1.0f, 0.0f, 0.0f}; }
    glm::vec3 up() const { return rotation * glm::vec3{0.0f, 1.0f, 0.0f}; }

    glm::mat4 compute_matrix() const;
    // Applies this transform to a point of the entity's local space.
    glm::vec3 transform_point(glm::vec3 p) const { return translation + rotation * (scale * p); }

    friend bool operator==(const Transform&, const Transform&) = default;
};

struct GlobalTransform {
    glm::mat4 matrix{1.0f};

    GlobalTransform() = default;
    explicit GlobalTransform(const glm::mat4& m) : matrix(m) {}
    explicit GlobalTransform(const Transform& t) : matrix(t.compute_matrix()) {}

    glm::vec3 translation() const { return glm::vec3(matrix[3]); }
    glm::vec3 transform_point(glm::vec3 p) const { return glm::vec3(matrix * glm::vec4(p, 1.0f)); }
    GlobalTransform mul_transform(const Transform& child) const {
        return GlobalTransform(matrix * child.compute_matrix());
    }
    // Splits the matrix back into translation, rotation and scale (no shear expected).
    Transform compute_transform() const;

    friend bool operator==(const GlobalTransform&, const GlobalTransform&) = default;
};

// PostUpdate system: recomputes GlobalTransform for every entity with a Transform, roots first.
void transform_propagate_system(World& world);

}  // namespace engine::ecs
