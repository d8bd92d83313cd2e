#pragma once
// What the UI pass draws this frame, bottom first: rounded rectangles with borders, glyphs from the
// atlas and images, each with the scissor rectangle it is clipped to. Built after layout from the node
// entities; the renderer's UI pass turns it into instanced quads over the window camera's picture.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ecs/world.hpp"
#include "engine/ui/components.hpp"

namespace engine::ui {

struct UiPrimitive {
    enum class Kind : std::uint8_t { Rect, Glyph, Image };
    Kind kind = Kind::Rect;
    Rect rect;                 // logical pixels, window coordinates
    std::optional<Rect> clip;  // scissor; none: the whole window
    Color color;               // Rect: background; Glyph: text colour; Image: tint
    // Rect only.
    Color border_color;
    Sides border;
    BorderRadius radius;
    // Glyph: texel rectangle in the glyph atlas.
    glm::ivec2 atlas_min{0}, atlas_max{0};
    // Image: a PNG path relative to the asset folder, or a render target id.
    std::string image_path;
    std::uint64_t render_target = 0;

    friend bool operator==(const UiPrimitive&, const UiPrimitive&) = default;
};

struct UiDrawList {
    std::vector<UiPrimitive> primitives;
    std::uint64_t atlas_version = 0;  // re-upload the atlas when this moves
};

// Builds the list from the nodes in UiStack order. Needs the UI plugin's resources.
void build_draw_list(ecs::World& world, UiDrawList& out);

// PostUpdate, after layout: rebuilds the UiDrawList resource.
void ui_draw_list_system(ecs::World& world);

}  // namespace engine::ui
