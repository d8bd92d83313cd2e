// Transform and visibility propagation down the parent/child tree.
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/ecs/world.hpp"

namespace engine::ecs {

glm::mat4 Transform::compute_matrix() const {
    glm::mat4 m = glm::mat4_cast(rotation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

Transform Transform::looking_at(glm::vec3 target, glm::vec3 up_dir) const {
    Transform r = *this;
    glm::vec3 dir = target - translation;
    if (glm::dot(dir, dir) < 1e-12f) return r;
    dir = glm::normalize(dir);
    // Pick another up when looking straight along it, so the basis stays defined.
    if (glm::abs(glm::dot(dir, glm::normalize(up_dir))) > 0.9999f)
        up_dir = glm::abs(dir.y) < 0.9f ? glm::vec3{0, 1, 0} : glm::vec3{0, 0, 1};
    glm::vec3 back = -dir;
    glm::vec3 right = glm::normalize(glm::cross(up_dir, back));
    glm::vec3 up = glm::cross(back, right);
    r.rotation = glm::normalize(glm::quat_cast(glm::mat3(right, up, back)));
    return r;
}

Transform GlobalTransform::compute_transform() const {
    Transform t;
    t.translation = glm::vec3(matrix[3]);
    glm::vec3 c0(matrix[0]), c1(matrix[1]), c2(matrix[2]);
    t.scale = {glm::length(c0), glm::length(c1), glm::length(c2)};
    if (glm::determinant(glm::mat3(c0, c1, c2)) < 0) t.scale.x = -t.scale.x;
    glm::mat3 rot(c0 / t.scale.x, c1 / t.scale.y, c2 / t.scale.z);
    t.rotation = glm::normalize(glm::quat_cast(rot));
    return t;
}

void transform_propagate_system(World& world) {
    // Entities with a Transform but no GlobalTransform get one, filled in below in the same run.
    std::vector<Entity> missing;
    for (auto [e, t] : world.query<const Transform&>(Without<GlobalTransform>{}))
        missing.push_back(e);
    for (Entity e : missing)
        world.insert(e, GlobalTransform{});

    std::vector<std::pair<Entity, glm::mat4>> stack;
    // Roots without a Transform still pass placement on to children that have one.
    for (auto [e] : world.query<>(Without<Parent>{}, Or<With<Transform>, With<Children>>{}))
        stack.emplace_back(e, glm::mat4(1.0f));
    while (!stack.empty()) {
        auto [e, parent_matrix] = stack.back();
        stack.pop_back();
        glm::mat4 m = parent_matrix;
        if (auto* t = world.get<Transform>(e)) {
            m = parent_matrix * t->compute_matrix();
            if (auto g = world.get_mut<GlobalTransform>(e)) g.set_if_neq(GlobalTransform(m));
        }
        for (Entity c : world.children(e))
            stack.emplace_back(c, m);
    }
}

void visibility_propagate_system(World& world) {
    std::vector<Entity> missing;
    for (auto [e, v] : world.query<const Visibility&>(Without<InheritedVisibility>{}))
        missing.push_back(e);
    for (Entity e : missing)
        world.insert(e, InheritedVisibility{});

    std::vector<std::pair<Entity, bool>> stack;
    for (auto [e] : world.query<>(Without<Parent>{}, Or<With<Visibility>, With<Children>>{}))
        stack.emplace_back(e, true);
    while (!stack.empty()) {
        auto [e, parent_visible] = stack.back();
        stack.pop_back();
        bool visible = parent_visible;
        if (auto* v = world.get<Visibility>(e)) {
            visible = *v == Visibility::Visible || (*v == Visibility::Inherited && parent_visible);
            if (auto iv = world.get_mut<InheritedVisibility>(e)) iv.set_if_neq(InheritedVisibility{visible});
        }
        for (Entity c : world.children(e))
            stack.emplace_back(c, visible);
    }
}

}  // namespace engine::ecs
