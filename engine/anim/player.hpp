#pragma once
// The skeletal animation player: which graph nodes run, how far along, and whether they repeat.
// Sampling and blending the running clips into node transforms is done by PoseBlender.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/anim/clip.hpp"
#include "engine/anim/graph.hpp"
#include "engine/ecs/entity.hpp"

namespace engine::anim {

struct ActiveAnimation {
    float seek_time = 0.0f;  // seconds into the clip
    float weight = 1.0f;
    float speed = 1.0f;
    bool repeat = false;
    bool paused = false;
    bool finished = false;  // reached the end of a clip that does not repeat; it holds the last pose

    ActiveAnimation& repeat_forever() {
        repeat = true;
        finished = false;
        return *this;
    }
    ActiveAnimation& set_speed(float s) {
        speed = s;
        return *this;
    }
    ActiveAnimation& set_weight(float w) {
        weight = w;
        return *this;
    }
};

class AnimationPlayer {
public:
    // Plays the node once from its start at weight 1 and normal speed; restarts it if it was running.
    ActiveAnimation& start(AnimationNodeIndex node) { return active_[node] = ActiveAnimation{}; }
    // Like start, but leaves an already running node as it is.
    ActiveAnimation& play(AnimationNodeIndex node) { return active_[node]; }
    void stop(AnimationNodeIndex node) { active_.erase(node); }
    void stop_all() { active_.clear(); }
    bool is_playing(AnimationNodeIndex node) const { return active_.contains(node); }
    ActiveAnimation* animation(AnimationNodeIndex node) {
        auto it = active_.find(node);
        return it == active_.end() ? nullptr : &it->second;
    }
    const ActiveAnimation* animation(AnimationNodeIndex node) const {
        auto it = active_.find(node);
        return it == active_.end() ? nullptr : &it->second;
    }
    const std::map<AnimationNodeIndex, ActiveAnimation>& playing() const { return active_; }

    // Moves every running animation on by dt seconds; `duration` gives a node's clip length (0 if none).
    void advance(float dt, const std::function<float(AnimationNodeIndex)>& duration);

private:
    std::map<AnimationNodeIndex, ActiveAnimation> active_;  // ordered: blending is deterministic
};

// On an animation player's entity: the entity of each node of the model, by its node index in the file
// the clips came from (channels target those indices). Null where the scene has no such node.
struct AnimationTargets {
    std::vector<ecs::Entity> by_node;
    ecs::Entity get(std::uint32_t node) const {
        return node < by_node.size() ? by_node[node] : ecs::Entity::null();
    }
};

// Accumulates weighted clip samples per target node and hands out the blended transforms.
class PoseBlender {
public:
    struct Pose {
        std::uint32_t node = 0;
        std::optional<glm::vec3> translation;
        std::optional<glm::quat> rotation;
        std::optional<glm::vec3> scale;
    };

    void clear();
    void add(const AnimationClip& clip, float time, float weight);
    // Calls f(const Pose&) once per node some clip animated, in the order first touched.
    template <class F>
    void for_each(F&& f) const {
        for (std::uint32_t node : touched_)
            f(result(node));
    }

    // Samples every running animation of the player through the graph. `clip` resolves a handle to its
    // clip (null while not loaded).
    void add_player(const AnimationPlayer& player, const AnimationGraph& graph,
                    const std::function<const AnimationClip*(const assets::Handle<AnimationClip>&)>& clip);

private:
    struct Accum {
        glm::vec3 translation{0.0f};
        glm::vec4 rotation{0.0f};
        glm::vec3 scale{0.0f};
        float wt = 0.0f, wr = 0.0f, ws = 0.0f;
        bool used = false;
    };
    Pose result(std::uint32_t node) const;
    std::vector<Accum> acc_;
    std::vector<std::uint32_t> touched_;
};

}  // namespace engine::anim
