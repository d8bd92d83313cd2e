#pragma once
// Widgets shared by the menu screens and the HUD's dialogs.
#include <optional>

#include "engine/ecs/entity.hpp"

namespace client {

// The text field that owns keyboard focus, if any; game keys stay quiet while one does.
struct TextFocus {
    std::optional<engine::ecs::Entity> entity;
};

}  // namespace client
