#pragma once
// The world scene: its plugin, the game scene's set-up and tear-down, and the marker of game entities.
#include <glm/glm.hpp>

#include "engine/ecs/app.hpp"

namespace client {

// True while a text field (or the open chat) takes the keyboard: movement keys and HUD shortcuts rest.
struct KeyboardCaptured {
    bool value = false;
};

// On everything spawned for the game world: leaving the game despawns all of it.
struct GameEntity {};

struct WorldPlugin {
    void build(engine::ecs::App& app);
};

namespace world {

// On entering the game: sun, ambient light, terrain chunks, water and seabed.
void setup_game(engine::ecs::World& world);
// On leaving the game: despawns the game entities and resets the session's world and HUD state.
void teardown_game(engine::ecs::World& world);
// The ground point under a position in tile units, raised by `lift`.
glm::vec3 tile_to_world(float x, float y, float lift = 0.0f);

}  // namespace world
}  // namespace client
