// Transform and visibility propagation down the parent/child tree.
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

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

namespace {

// Marks by entity index while one propagation runs; every mark set is cleared before it returns.
enum Mark : std::uint8_t { kUnmarked = 0, kSeed, kBelowSeed, kClean };

// The walk that transforms and visibility share. Only subtrees holding a change are visited: a value
// is recomputed when its own local value or its parent link changed, or anything above it did.
// Policy: Local (asked), Global (computed), Value (what passes down), root_value(), apply(local, parent),
// make(value) -> Global.
template <class Policy>
class Propagation {
public:
    using Local = typename Policy::Local;
    using Global = typename Policy::Global;
    using Value = typename Policy::Value;

    void run(World& world) {
        add_missing(world);
        collect_seeds(world);
        for (Entity r : dirty_roots(world))
            propagate_from(world, r);
        for (std::uint32_t i : touched_)
            marks_[i] = kUnmarked;
        touched_.clear();
        seeds_.clear();
        roots_.clear();
    }

private:
    // Entities with a local value but no computed one get one, filled in below in the same run.
    void add_missing(World& world) {
        missing_.clear();
        for (auto [e, l] : world.query<const Local&>(Without<Global>{}))
            missing_.push_back(e);
        for (Entity e : missing_)
            world.insert(e, Global{});
        seeds_.insert(seeds_.end(), missing_.begin(), missing_.end());
    }

    // What changed since the last run: local values, parent links, and roots whose computed value no
    // longer matches (a root that just lost its parent: removals leave no change tick).
    void collect_seeds(World& world) {
        for (auto [e, l] : world.query<const Local&>(Changed<Local>{}))
            seeds_.push_back(e);
        for (auto [e, p] : world.query<const Parent&>(Changed<Parent>{}))
            seeds_.push_back(e);
        for (auto [e, l, g] : world.query<const Local&, const Global&>(Without<Parent>{}))
            if (!Policy::same(Policy::make(Policy::apply(l, Policy::root_value())), g)) seeds_.push_back(e);
        // A root without a local value passes the root value down; one that just lost its parent shows
        // only as a change of its children (the world marks them so).
        for (auto [e, kids] :
             world.query<const Children&>(Without<Parent>{}, Without<Local>{}, Changed<Children>{}))
            seeds_.push_back(e);
    }

    Mark& mark(Entity e) {
        if (e.index >= marks_.size()) marks_.resize(std::size_t(e.index) + 1, kUnmarked);
        return marks_[e.index];
    }
    void set_mark(Entity e, Mark m) {
        Mark& slot = mark(e);
        if (slot == kUnmarked) touched_.push_back(e.index);
        slot = m;
    }

    // The seeds with no seed above them: each one's subtree is recomputed whole, once. The walk up
    // remembers what it learnt, so every entity is climbed past at most once.
    const std::vector<Entity>& dirty_roots(World& world) {
        unique_.clear();
        for (Entity e : seeds_)
            if (world.alive(e) && mark(e) != kSeed) {
                set_mark(e, kSeed);
                unique_.push_back(e);
            }
        for (Entity s : unique_) {
            path_.clear();
            bool covered = false;
            for (auto p = world.parent(s); p; p = world.parent(*p)) {
                const Mark m = mark(*p);
                if (m == kSeed || m == kBelowSeed) {
                    covered = true;
                    break;
                }
                if (m == kClean) break;
                path_.push_back(*p);
            }
            for (Entity n : path_)
                set_mark(n, covered ? kBelowSeed : kClean);
            if (!covered) roots_.push_back(s);
        }
        return roots_;
    }

    // The value the entity's parent passes down: that of its nearest ancestor with a local value.
    static Value inherited(World& world, Entity e) {
        for (auto p = world.parent(e); p; p = world.parent(*p))
            if (world.has<Local>(*p))
                if (const Global* g = world.get<Global>(*p)) return Policy::value(*g);
        return Policy::root_value();
    }

    void propagate_from(World& world, Entity root) {
        // One lookup of the entity's row per visit: the walk is bound by memory, not arithmetic.
        auto nodes = world.query<const Local&, Global&, Opt<const Children&>>();
        walk_.clear();
        walk_.emplace_back(root, inherited(world, root));
        while (!walk_.empty()) {
            const auto [e, parent_value] = walk_.back();
            walk_.pop_back();
            std::span<const Entity> kids;
            Value v = parent_value;
            if (auto node = nodes.get(e)) {
                auto& [_, local, global, children] = *node;
                v = Policy::apply(local, parent_value);
                if (const Global next = Policy::make(v); !Policy::same(*global, next)) global.set(next);
                if (children) kids = children->list;
            } else {
                kids = world.children(e);
            }
            for (Entity c : kids)
                walk_.emplace_back(c, v);
        }
    }

    std::vector<Mark> marks_;
    std::vector<std::uint32_t> touched_;
    std::vector<Entity> missing_, seeds_, unique_, roots_, path_, stack_;
    std::vector<std::pair<Entity, Value>> walk_;
};

// parent * child, column by column in glm's order of operations (so the result is the same to the bit),
// four lanes at a time.
glm::mat4 multiply(const glm::mat4& a, const glm::mat4& b) {
#if defined(__SSE__) || defined(_M_X64)
    const __m128 a0 = _mm_loadu_ps(&a[0][0]), a1 = _mm_loadu_ps(&a[1][0]), a2 = _mm_loadu_ps(&a[2][0]),
                 a3 = _mm_loadu_ps(&a[3][0]);
    glm::mat4 r;
    for (int c = 0; c < 4; ++c) {
        __m128 v = _mm_mul_ps(a0, _mm_set1_ps(b[c][0]));
        v = _mm_add_ps(v, _mm_mul_ps(a1, _mm_set1_ps(b[c][1])));
        v = _mm_add_ps(v, _mm_mul_ps(a2, _mm_set1_ps(b[c][2])));
        v = _mm_add_ps(v, _mm_mul_ps(a3, _mm_set1_ps(b[c][3])));
        _mm_storeu_ps(&r[c][0], v);
    }
    return r;
#else
    return a * b;
#endif
}

struct TransformPolicy {
    using Local = Transform;
    using Global = GlobalTransform;
    using Value = glm::mat4;
    static Value root_value() { return glm::mat4(1.0f); }
    static Value apply(const Transform& t, const glm::mat4& parent) {
        return multiply(parent, t.compute_matrix());
    }
    // Bytes, not floats: sixteen float compares cost more than the rest of a visit, and a value that only
    // differs in the sign of a zero may as well count as changed.
    static bool same(const GlobalTransform& a, const GlobalTransform& b) {
        return std::memcmp(&a.matrix, &b.matrix, sizeof a.matrix) == 0;
    }
    static Value value(const GlobalTransform& g) { return g.matrix; }
    static GlobalTransform make(const glm::mat4& m) { return GlobalTransform(m); }
};

struct VisibilityPolicy {
    using Local = Visibility;
    using Global = InheritedVisibility;
    using Value = bool;
    static Value root_value() { return true; }
    static Value apply(Visibility v, bool parent_visible) {
        return v == Visibility::Visible || (v == Visibility::Inherited && parent_visible);
    }
    static Value value(InheritedVisibility g) { return g.visible; }
    static InheritedVisibility make(bool visible) { return InheritedVisibility{visible}; }
    static bool same(InheritedVisibility a, InheritedVisibility b) { return a == b; }
};

}  // namespace

void transform_propagate_system(World& world) {
    world.local<Propagation<TransformPolicy>>().run(world);
}

void visibility_propagate_system(World& world) {
    world.local<Propagation<VisibilityPolicy>>().run(world);
}

}  // namespace engine::ecs
