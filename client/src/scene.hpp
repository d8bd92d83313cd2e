#pragma once
// What the client core knows of the 3D scene: the marker of game entities, the game camera's markers and
// the ground point of a tile. The world builds the scene; the effects and the developer aids only need these.
#include <glm/glm.hpp>

#include "shared/src/map.hpp"

namespace client {

// On everything spawned for the game world: leaving the game despawns all of it.
struct GameEntity {};

// The factor applied to the camera offset: 0.6 to 1.8 by the mouse wheel, 1.0 again on leaving the game.
struct CameraZoom {
    float value = 1.0f;
};

// Marks the one 3D camera that renders to the window; it exists from start-up on.
struct GameCamera {};

namespace world {

// The ground point under a position in tile units, raised by `lift`.
inline glm::vec3 tile_to_world(float x, float y, float lift = 0.0f) {
    return {x, shared::map::ground_height(x, y) + lift, y};
}

}  // namespace world
}  // namespace client
