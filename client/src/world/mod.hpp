#pragma once
// The world scene: its plugin.
#include "engine/ecs/app.hpp"

namespace client {

struct WorldPlugin {
    void build(engine::ecs::App& app);
};

}  // namespace client
