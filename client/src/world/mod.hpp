#pragma once
// The world scene: its plugin and the game scene's set-up and tear-down.
#include <glm/glm.hpp>

#include "client/src/scene.hpp"
#include "engine/ecs/app.hpp"

namespace client {

// True while a text field (or the open chat) takes the keyboard: movement keys and HUD shortcuts rest.
struct KeyboardCaptured {
    bool value = false;
};

struct WorldPlugin {
    void build(engine::ecs::App& app);
};

namespace world {

// On entering the game: sun, ambient light, terrain chunks, water and seabed.
void setup_game(engine::ecs::World& world);
// On leaving the game: despawns the game entities and resets the session's world and HUD state.
void teardown_game(engine::ecs::World& world);

}  // namespace world
}  // namespace client
