#pragma once
// The world scene: its plugin.
#include "engine/ecs/app.hpp"

namespace client {

// True while a text field (or the open chat) takes the keyboard: movement keys and HUD shortcuts rest.
struct KeyboardCaptured {
    bool value = false;
};

struct WorldPlugin {
    void build(engine::ecs::App& app);
};

}  // namespace client
