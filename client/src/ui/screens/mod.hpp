#pragma once
// The menu screens: their plugin.
#include "engine/ecs/app.hpp"

namespace client {

struct ScreensPlugin {
    void build(engine::ecs::App& app);
};

}  // namespace client
