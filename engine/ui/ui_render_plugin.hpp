#pragma once
// Puts the UI on screen: each frame, before the renderer draws, the draw list is uploaded and the UI
// pass is handed to the renderer as the overlay of the window camera's picture.
//
//   app.add_plugin(render::RenderPlugin{});
//   app.add_plugin(ui::UiPlugin{font});
//   app.add_plugin(ui::UiRenderPlugin{asset_root});
#include <string>

#include "engine/ecs/app.hpp"

namespace engine::ui {

struct UiRenderPlugin {
    std::string asset_root;  // image node paths are relative to it
    void build(ecs::App& app);
};

// Render schedule, before the renderer's own system.
void ui_render_system(ecs::World& world);

}  // namespace engine::ui
