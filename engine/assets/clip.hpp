#pragma once
// Animation clips as the glTF import makes them: keyframed channels that drive node transforms. Plain
// data; the animation module (engine/anim) samples and plays them.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace engine::assets {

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

}  // namespace engine::assets
