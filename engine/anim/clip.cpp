#include "engine/anim/clip.hpp"

#include <algorithm>
#include <cmath>

namespace engine::anim {
namespace {

glm::vec4 normalize_rotation(glm::vec4 q) {
    float len = glm::length(q);
    if (!(len > 0.0f) || !std::isfinite(len)) return glm::vec4(0, 0, 0, 1);
    return q / len;
}

// Slerp along the shorter arc; a and b are xyzw quaternions.
glm::vec4 slerp(glm::vec4 a, glm::vec4 b, float s) {
    return from_quat(glm::slerp(to_quat(a), to_quat(b), s));
}

}  // namespace

glm::vec4 sample(const Channel& ch, float t) {
    const std::size_t n = ch.times.size();
    const bool cubic = ch.interpolation == Interpolation::CubicSpline;
    const std::size_t stride = cubic ? 3 : 1;
    if (n == 0 || ch.values.size() < n * stride)
        return ch.path == ChannelPath::Scale ? glm::vec4(1) : glm::vec4(0, 0, 0, 1);
    const bool rotation = ch.path == ChannelPath::Rotation;
    auto value_at = [&](std::size_t k) { return ch.values[k * stride + (cubic ? 1 : 0)]; };
    auto finish = [&](glm::vec4 v) { return rotation ? normalize_rotation(v) : v; };

    if (!(t > ch.times.front())) return finish(value_at(0));  // also catches NaN
    if (t >= ch.times.back()) return finish(value_at(n - 1));

    // First key strictly after t; k0 is the key at or before t.
    std::size_t k1 =
        static_cast<std::size_t>(std::upper_bound(ch.times.begin(), ch.times.end(), t) - ch.times.begin());
    std::size_t k0 = k1 - 1;
    float t0 = ch.times[k0], t1 = ch.times[k1];
    float dt = t1 - t0;
    float s = dt > 0.0f ? (t - t0) / dt : 0.0f;

    switch (ch.interpolation) {
        case Interpolation::Step:
            return finish(value_at(k0));
        case Interpolation::Linear:
            if (rotation) return normalize_rotation(slerp(value_at(k0), value_at(k1), s));
            return glm::mix(value_at(k0), value_at(k1), s);
        case Interpolation::CubicSpline: {
            // Hermite spline: tangents are stored per second, so they scale with the key interval.
            glm::vec4 p0 = ch.values[k0 * 3 + 1], m0 = ch.values[k0 * 3 + 2] * dt;
            glm::vec4 p1 = ch.values[k1 * 3 + 1], m1 = ch.values[k1 * 3 + 0] * dt;
            float s2 = s * s, s3 = s2 * s;
            glm::vec4 v = (2 * s3 - 3 * s2 + 1) * p0 + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * p1 +
                          (s3 - s2) * m1;
            return finish(v);
        }
    }
    return finish(value_at(k0));
}

}  // namespace engine::anim
