#pragma once
// The game camera: one 3D camera from start-up on, following the player's own character in the game.
#include <optional>
#include <string_view>

#include <glm/glm.hpp>

#include "client/src/scene.hpp"
#include "engine/ecs/world.hpp"

namespace client {

namespace camera {

inline constexpr glm::vec3 kDefaultOffset{9.9f, 20.0f, 9.9f};
// Where the camera looks while there is no own character: the spawn plaza.
inline constexpr glm::vec3 kPlaza{160.0f, 0.0f, 500.0f};

// The camera's position relative to the point it follows, at zoom 1: VELMORA_CAM_OFF ("x, y, z") read
// once on first use, else the default.
glm::vec3 cam_offset();
// "x, y, z": exactly three items that parse as numbers (others are dropped) and not both x and z zero,
// else none.
std::optional<glm::vec3> parse_cam_offset(std::string_view text);

// Start-up: spawns the game camera above the plaza.
void setup_camera(engine::ecs::World& world);
// Every game frame: the camera stands at the own character plus the zoomed offset, aiming just above it.
void camera_follow(engine::ecs::World& world);
// Every game frame: each wheel step moves the zoom by 0.08, clamped to 0.6..1.8.
void camera_zoom(engine::ecs::World& world);

}  // namespace camera
}  // namespace client
