/*
 * Moves clip times forward and blends the running clips into one pose per node. The player holds
 * the times that advance updates; add_player samples each clip at its time into weighted sums,
 * which become averages when the poses are read out. The sums last until clear, so clear must come
 * before a new pose is gathered.
 */
#include "engine/anim/player.hpp"

#include <cmath>

namespace engine::anim {

void AnimationPlayer::advance(float dt, const std::function<float(AnimationNodeIndex)>& duration) {
    if (!std::isfinite(dt)) return;
    for (auto& [node, a] : active_) {
        // A finished animation stays in the map, so add_player goes on sampling its end pose.
        if (a.paused || a.finished) continue;
        float d = duration(node);
        float t = a.seek_time + dt * a.speed;
        // Without a usable length (zero or NaN) the time runs on unbounded above and never
        // finishes.
        if (!(d > 0.0f)) {
            a.seek_time = std::max(t, 0.0f);
            continue;
        }
        if (a.repeat) {
            // fmod keeps the cost independent of how far the time has run.
            t = std::fmod(t, d);
            // fmod keeps the sign of t: with d = 2, playing backwards to -0.5 wraps to 1.5.
            if (t < 0.0f) t += d;
        } else if (t >= d) {
            t = d;
            a.finished = true;
        } else if (t < 0.0f) {
            t = 0.0f;
            a.finished = true;
        }
        a.seek_time = t;
    }
}

void PoseBlender::clear() {
    // Resetting just the touched entries keeps the cost to the nodes animated, and acc_ keeps its
    // size.
    for (std::uint32_t n : touched_)
        acc_[n] = Accum{};
    touched_.clear();
}

void PoseBlender::add(const AnimationClip& clip, float time, float weight) {
    if (!(weight > 0.0f)) return;
    for (const Channel& ch : clip.channels) {
        if (ch.target_node >= acc_.size()) acc_.resize(ch.target_node + 1);
        Accum& a = acc_[ch.target_node];
        if (!a.used) {
            a.used = true;
            touched_.push_back(ch.target_node);
        }
        glm::vec4 v = sample(ch, time);
        switch (ch.path) {
            case ChannelPath::Translation:
                a.translation += glm::vec3(v) * weight;
                a.wt += weight;
                break;
            case ChannelPath::Scale:
                a.scale += glm::vec3(v) * weight;
                a.ws += weight;
                break;
            case ChannelPath::Rotation:
                // q and -q are the same rotation: keep every sample on the first one's side before summing.
                if (a.wr > 0.0f && glm::dot(a.rotation, v) < 0.0f) v = -v;
                a.rotation += v * weight;
                a.wr += weight;
                break;
        }
    }
}

PoseBlender::Pose PoseBlender::result(std::uint32_t node) const {
    const Accum& a = acc_[node];
    Pose p;
    p.node = node;
    // Dividing by the summed weight means weights need not add up to 1: x = 0 at weight 1 and x =
    // 4 at weight 3 give 12 / 4 = 3. A part no clip animated stays empty.
    if (a.wt > 0.0f) p.translation = a.translation / a.wt;
    if (a.ws > 0.0f) p.scale = a.scale / a.ws;
    if (a.wr > 0.0f) {
        float len = glm::length(a.rotation);
        p.rotation = len > 0.0f ? to_quat(a.rotation / len) : glm::quat(1, 0, 0, 0);
    }
    return p;
}

void PoseBlender::add_player(
    const AnimationPlayer& player, const AnimationGraph& graph,
    const std::function<const AnimationClip*(const assets::Handle<AnimationClip>&)>& clip) {
    for (const auto& [index, active] : player.playing()) {
        const AnimationGraphNode* node = graph.node(index);
        if (!node || !node->clip) continue;
        const AnimationClip* c = clip(node->clip);
        if (!c) continue;
        float weight = active.weight * node->weight;
        add(*c, active.seek_time, weight);
    }
}

}  // namespace engine::anim
