#pragma once
// The seven axes a developer tool nudges on a placement (translation t, Euler angles r, uniform scale
// s): their labels and steps, the scale floor, and the texts that show them. The admin panel, the
// tuning panel and the model browser edit grips and display transforms the same way.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace client::transform_axes {

struct Axis {
    std::string_view label;
    float step;
};
// Axes 0 to 2: t.x, t.y, t.z; 3 to 5: r.x, r.y, r.z; 6: s.
inline constexpr std::array<Axis, 7> kAxes{{{"Move X", 0.01f},
                                            {"Move Y", 0.01f},
                                            {"Move Z", 0.01f},
                                            {"Rot X", 0.05f},
                                            {"Rot Y", 0.05f},
                                            {"Rot Z", 0.05f},
                                            {"Scale", 0.05f}}};
inline constexpr uint8_t kScaleAxis = 6;
inline constexpr float kMinScale = 0.05f;

// P is any placement with vec3 members t and r and a float s.
template <class P>
float value(const P& p, uint8_t axis) {
    if (axis < 3) return p.t[axis];
    if (axis < kScaleAxis) return p.r[axis - 3];
    return p.s;
}

// Adds delta at the axis: no bounds on t and r; the scale never drops below kMinScale.
template <class P>
void nudge(P& p, uint8_t axis, float delta) {
    if (axis < 3)
        p.t[axis] += delta;
    else if (axis < kScaleAxis)
        p.r[axis - 3] += delta;
    else if (axis == kScaleAxis)
        p.s = std::max(p.s + delta, kMinScale);
}

// "+0.51": one value as its row shows it.
inline std::string value_text(float v) {
    return fmt::format("{:+.2f}", double(v));
}

// "T=(+0.01,-0.01,+0.51)\nR=(…)\nS=1.25".
template <class P>
std::string readout_text(const P& p) {
    return fmt::format("T=({:+.2f},{:+.2f},{:+.2f})\nR=({:+.2f},{:+.2f},{:+.2f})\nS={:.2f}", p.t.x, p.t.y,
                       p.t.z, p.r.x, p.r.y, p.r.z, p.s);
}

}  // namespace client::transform_axes
