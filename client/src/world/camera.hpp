#pragma once
// The game camera.
#include "engine/ecs/world.hpp"

namespace client {

// The factor applied to the camera offset: 0.6 to 1.8 by the mouse wheel, 1.0 again on leaving the game.
struct CameraZoom {
    float value = 1.0f;
};

// Marks the one 3D camera that renders to the window; it exists from start-up on.
struct GameCamera {};

namespace camera {

// Start-up: spawns the game camera.
void setup_camera(engine::ecs::World& world);

}  // namespace camera
}  // namespace client
