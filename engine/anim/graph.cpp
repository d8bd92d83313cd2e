/*
 * Builds a graph as one flat vector in which a node's index is its identity: clips are appended
 * and linked to their parent by index, so indices already handed out stay valid as the graph
 * grows.
 */
#include "engine/anim/graph.hpp"

namespace engine::anim {

AnimationNodeIndex AnimationGraph::add_clip(assets::Handle<AnimationClip> clip, float weight,
                                            AnimationNodeIndex parent) {
    auto index = static_cast<AnimationNodeIndex>(nodes.size());
    nodes.push_back(AnimationGraphNode{std::move(clip), weight, {}});
    // The first clip in a fresh graph gets index 1. A parent at or beyond the new index is not
    // linked, yet the node is still stored.
    if (parent < index) nodes[parent].children.push_back(index);
    return index;
}

std::pair<AnimationGraph, std::vector<AnimationNodeIndex>> AnimationGraph::from_clips(
    const std::vector<assets::Handle<AnimationClip>>& clips) {
    AnimationGraph graph;
    std::vector<AnimationNodeIndex> indices;
    indices.reserve(clips.size());
    for (const auto& clip : clips)
        indices.push_back(graph.add_clip(clip, 1.0f));
    return {std::move(graph), std::move(indices)};
}

}  // namespace engine::anim
