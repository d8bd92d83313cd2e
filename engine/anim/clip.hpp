#pragma once
// Animation clips: keyframed channels that drive node transforms. Plain data, filled by the glTF import.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine::anim {

enum class Interpolation : std::uint8_t { Step, Linear, CubicSpline };

// The transform property a channel writes.
enum class ChannelPath : std::uint8_t { Translation, Rotation, Scale };

// One animated property of one node. Values are vec4: xyz for translation and scale, xyzw for rotation
// (a quaternion). A cubic-spline channel holds three values per key: in-tangent, value, out-tangent.
struct Channel {
    std::uint32_t target_node = 0;  // node index in the document the clip came from
    std::string target_name;        // that node's name, for diagnostics
    ChannelPath path = ChannelPath::Translation;
    Interpolation interpolation = Interpolation::Linear;
    std::vector<float> times;  // ascending
    std::vector<glm::vec4> values;
};

struct AnimationClip {
    std::string name;
    float duration = 0.0f;  // the last key time over all channels
    std::vector<Channel> channels;
};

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
