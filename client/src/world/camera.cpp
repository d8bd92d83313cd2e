/*
 * Spawns the game camera and then derives its pose frame by frame from two inputs: the own
 * character's position and the zoom held in the CameraZoom resource. Wheel messages change only
 * that resource; the follow step multiplies it into an offset that the environment can override.
 * The follow step builds position and aim from scratch each time, so no error builds up between
 * frames.
 */
#include "client/src/world/camera.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/src/hud_state.hpp"
#include "client/src/world/entities.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/platform/input.hpp"
#include "engine/render/render_plugin.hpp"

namespace client::camera {

namespace ecs = engine::ecs;

namespace {

std::string_view trim(std::string_view s) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// A whole item as a finite float: like the other developer switches, infinities and NaN are invalid.
std::optional<float> parse_float(std::string_view item) {
    if (item.empty()) return std::nullopt;
    // strtof needs a terminated string, which a view does not promise, hence the copy.
    const std::string text(item);
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // The end check refuses trailing text, as in "1.5m"; the finite check also catches overflow,
    // since "1e99" reads as infinity.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<glm::vec3> parse_cam_offset(std::string_view text) {
    std::vector<float> values;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // Items that fail to parse vanish before the count, so "9, x, 20, 9" still gives (9, 20,
        // 9) and a trailing comma does no harm.
        if (auto v = parse_float(
                trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start))))
            values.push_back(*v);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (values.size() != 3) return std::nullopt;
    // The movement keys take their directions from the horizontal part: without one they would all be
    // (0, 0).
    if (values[0] == 0.0f && values[2] == 0.0f) return std::nullopt;
    return glm::vec3(values[0], values[1], values[2]);
}

glm::vec3 cam_offset() {
    // A function-local static is initialised once, under the runtime's guard.
    static const glm::vec3 offset = [] {
        const char* env = std::getenv("VELMORA_CAM_OFF");
        if (!env) return kDefaultOffset;
        return parse_cam_offset(env).value_or(kDefaultOffset);
    }();
    return offset;
}

void setup_camera(ecs::World& world) {
    // This pose holds only until camera_follow first runs: it is the plaza plus the default
    // offset, but 2 higher, and it ignores the environment override.
    world.commands().spawn(
        GameCamera{}, engine::render::Camera3d{}, engine::render::Camera{}, engine::render::Projection{},
        ecs::Transform::from_xyz(169.9f, 22.0f, 509.9f).looking_at(kPlaza, {0.0f, 1.0f, 0.0f}));
}

void camera_follow(ecs::World& world) {
    auto cameras = world.query<ecs::Transform&>(ecs::With<GameCamera>{});
    auto cam = cameras.single();
    if (!cam) return;
    glm::vec3 focus = kPlaza;
    if (auto player =
            world.query<const ecs::Transform&>(ecs::With<LocalPlayer>{}, ecs::Without<GameCamera>{}).single())
        focus = std::get<1>(*player).translation;
    const float zoom = world.resource<CameraZoom>().value;
    const glm::vec3 pos = focus + cam_offset() * zoom;
    auto transform = std::get<1>(*cam);
    ecs::Transform next = *transform;
    next.translation = pos;
    next = next.looking_at(focus + glm::vec3(0.0f, 0.6f, 0.0f), {0.0f, 1.0f, 0.0f});
    // Only position and aim are meant to change, so the entity's own scale is put back after
    // looking_at.
    next.scale = transform->scale;
    transform.set_if_neq(next);
}

void camera_zoom(ecs::World& world) {
    std::optional<float> zoom;
    // Wheel steps over the HUD (the chat scrolling, say) are the HUD's.
    const auto* hovered = world.get_resource<UiHovered>();
    const bool over_hud = hovered && hovered->value;
    for (const engine::platform::MouseWheel& wheel : world.read_messages<engine::platform::MouseWheel>()) {
        if (over_hud) continue;
        const float z = zoom.value_or(world.resource<CameraZoom>().value);
        // Clamping at each step rather than once at the end keeps the limits from storing up: at
        // 0.6, a step of +3 followed by -1 ends at 0.68.
        zoom = std::min(1.8f, std::max(0.6f, z - 0.08f * wheel.y));
    }
    if (zoom) world.resource_mut<CameraZoom>().value = *zoom;
}

}  // namespace client::camera
