#pragma once
// Sampling animation clips. The clip data belongs to the asset layer, whose glTF import fills it; the
// animation module names it too, so that its users need only this header.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/assets/clip.hpp"

namespace engine::anim {

using assets::AnimationClip;
using assets::Channel;
using assets::ChannelPath;
using assets::Interpolation;

// The value of a channel at time t (seconds). Before the first key it holds the first value, after the
// last key the last value. Rotations come back normalised.
glm::vec4 sample(const Channel& channel, float t);

inline glm::quat to_quat(glm::vec4 v) {
    return glm::quat(v.w, v.x, v.y, v.z);
}
inline glm::vec4 from_quat(glm::quat q) {
    return glm::vec4(q.x, q.y, q.z, q.w);
}

}  // namespace engine::anim
