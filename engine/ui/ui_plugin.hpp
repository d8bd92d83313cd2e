#pragma once
// The UI plugin: pointer interaction of node entities in PreUpdate, before the update systems, against
// the last frame's layout; layout and the draw list in PostUpdate after visibility propagation.
//
//   app.add_plugin(ui::UiPlugin{.font_path = assets / "fonts/DejaVuSans.ttf"});
//   Entity root = commands.spawn(ui::Node{.width = ui::percent(100), .height = ui::percent(100)},
//                                ui::BackgroundColor{ui::Color::srgb(0.1f, 0.1f, 0.15f)});
//   Entity button = commands.entity(root).spawn_child(ui::Node{...}, ui::Interaction::None);

#include <memory>
#include <string>
#include <vector>

#include "engine/ecs/app.hpp"
#include "engine/ecs/world.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/glyph_atlas.hpp"
#include "engine/ui/text.hpp"

namespace engine::ui {

// The UI font with its shaping cache and glyph atlas. Without a font (`font` null, `error` says why)
// text takes no room and draws nothing.
struct UiFont {
    std::unique_ptr<Font> font;
    std::unique_ptr<ShapeCache> shapes;
    std::unique_ptr<GlyphAtlas> atlas;
    std::string error;

    static UiFont load(const std::string& path);
};

// Node entities in drawing order, bottom first, with whether each is shown (Visibility taken into
// account along its ancestors). Rebuilt by the layout system every frame.
struct UiStack {
    struct Entry {
        ecs::Entity entity;
        bool shown = true;
    };
    std::vector<Entry> nodes;
};

struct UiPlugin {
    std::string font_path;
    void build(ecs::App& app);
};

// PreUpdate: the primary window's size and cursor and the left mouse button, when the platform layer
// provides them, become UiViewport and UiPointer.
void ui_platform_input_system(ecs::World& world);
// PostUpdate: ComputedNode, ComputedText and UiStack.
void ui_layout_system(ecs::World& world);
// PreUpdate, after the platform input: Interaction, RelativeCursorPosition and UiPointerHits for this
// frame's pointer over the last layout.
void ui_focus_system(ecs::World& world);

// Whether the pointer is over a shown node that has component T (hidden, display-none and clipped
// parts do not count). From Update on, for this frame's pointer.
template <class T>
bool pointer_over(const ecs::World& world) {
    const auto* hits = world.get_resource<UiPointerHits>();
    if (!hits) return false;
    for (ecs::Entity e : hits->nodes)
        if (world.has<T>(e)) return true;
    return false;
}

}  // namespace engine::ui
