#pragma once
// Animation graphs: clip nodes under a root, each with a weight. An animation player starts graph nodes.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/anim/clip.hpp"
#include "engine/assets/handle.hpp"

namespace engine::anim {

using AnimationNodeIndex = std::uint32_t;

struct AnimationGraphNode {
    assets::Handle<AnimationClip> clip;  // empty for the root and for blend nodes
    float weight = 1.0f;
    std::vector<AnimationNodeIndex> children;
};

struct AnimationGraph {
    std::vector<AnimationGraphNode> nodes{AnimationGraphNode{}};  // node 0 is the root

    static constexpr AnimationNodeIndex kRoot = 0;

    // Adds a clip node under `parent` and returns its index.
    AnimationNodeIndex add_clip(assets::Handle<AnimationClip> clip, float weight,
                                AnimationNodeIndex parent = kRoot);
    const AnimationGraphNode* node(AnimationNodeIndex index) const {
        return index < nodes.size() ? &nodes[index] : nullptr;
    }

    // One clip node per clip under the root, weight 1, in the given order; returns the graph and the nodes.
    static std::pair<AnimationGraph, std::vector<AnimationNodeIndex>> from_clips(
        const std::vector<assets::Handle<AnimationClip>>& clips);
};

}  // namespace engine::anim
