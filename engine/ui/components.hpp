#pragma once
// Components and resources of UI nodes. A UI node is an entity with a `Node` (its style); its
// children are its ECS children. Layout writes `ComputedNode`, interaction writes `Interaction`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/ecs/entity.hpp"
#include "engine/ui/layout.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"

namespace engine::ui {

// sRGB colour with straight alpha, components 0 to 1.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;

    static constexpr Color srgb(float r, float g, float b) { return {r, g, b, 1.0f}; }
    static constexpr Color srgba(float r, float g, float b, float a) { return {r, g, b, a}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color transparent() { return {}; }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

struct BackgroundColor {
    Color color;
    friend bool operator==(const BackgroundColor&, const BackgroundColor&) = default;
};

// One colour for all four border sides.
struct BorderColor {
    Color color;
    friend bool operator==(const BorderColor&, const BorderColor&) = default;
};

// Corner radii in logical pixels; a radius of half the size makes a circle.
struct BorderRadius {
    float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;

    static constexpr BorderRadius all(float r) { return {r, r, r, r}; }
    friend bool operator==(const BorderRadius&, const BorderRadius&) = default;
};

// Order among siblings: higher draws later (on top). Siblings with equal values keep their order.
struct ZIndex {
    std::int32_t value = 0;
    friend bool operator==(const ZIndex&, const ZIndex&) = default;
};

// Lifts the node and its subtree out of its parent's stacking and orders it among all roots
// (roots without one count as 0; ties keep spawn order).
struct GlobalZIndex {
    std::int32_t value = 0;
    friend bool operator==(const GlobalZIndex&, const GlobalZIndex&) = default;
};

// Text drawn with the UI font. Sizes are font sizes in logical pixels.
struct Text {
    std::string text;
    float font_size = 16.0f;
    Color color = Color::white();
    JustifyText justify = JustifyText::Left;
    friend bool operator==(const Text&, const Text&) = default;
};

// A copy of the text drawn beneath it, offset in logical pixels.
struct TextShadow {
    glm::vec2 offset{1.0f, 1.0f};
    Color color = Color::srgba(0, 0, 0, 0.75f);
    friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

// An image stretched over the node's content box, multiplied by `color`. It shows the PNG at `path`
// (relative to the asset folder) or, when set, the render target with that id. With neither it is the
// default image: fully transparent.
struct ImageNode {
    std::string path;
    std::uint64_t render_target = 0;
    Color color = Color::white();

    bool is_default() const { return path.empty() && render_target == 0; }
    friend bool operator==(const ImageNode&, const ImageNode&) = default;
};

// Pointer state of a node; only nodes that carry it are hit-tested.
enum class Interaction : std::uint8_t { None, Hovered, Pressed };

// The node takes no hover and lets the pointer through to what lies beneath.
struct NotPickable {};

// Offset of a scrolling node's content, in logical pixels; clamped to the content by layout.
struct ScrollPosition {
    glm::vec2 offset{0.0f};
    friend bool operator==(const ScrollPosition&, const ScrollPosition&) = default;
};

// Where the pointer is relative to the node: (0, 0) top left to (1, 1) bottom right.
struct RelativeCursorPosition {
    std::optional<glm::vec2> normalized;
    bool cursor_over = false;  // inside the node, its clip, and the node is shown
    bool mouse_over() const { return cursor_over; }
    friend bool operator==(const RelativeCursorPosition&, const RelativeCursorPosition&) = default;
};

// Layout result, in logical pixels, rounded.
struct ComputedNode {
    Rect rect;                     // border box in window coordinates
    glm::vec2 content_size{0.0f};  // extent of the children, for scrolling (see LayoutBox)
    Sides border, padding;
    std::optional<Rect> clip;       // the visible part is rect ∩ clip
    bool displayed = false;         // false under display none
    std::uint32_t stack_index = 0;  // drawing order: higher is drawn later

    glm::vec2 size() const { return rect.size(); }
    friend bool operator==(const ComputedNode&, const ComputedNode&) = default;
};

// Lines and glyph positions of a Text, redone only when the text, size or width changes.
struct ComputedText {
    TextLayout layout;
    std::string text;
    float font_size = 0.0f;
    float width = -1.0f;
    JustifyText justify = JustifyText::Left;
};

// ---- resources ----

// Size of the window in logical pixels; the platform layer keeps it current.
struct UiViewport {
    glm::vec2 size{1920.0f, 1080.0f};
    float scale_factor = 1.0f;
    friend bool operator==(const UiViewport&, const UiViewport&) = default;
};

// Pointer state for this frame in logical pixels; the platform layer (or a test) fills it.
struct UiPointer {
    std::optional<glm::vec2> position;  // none when the cursor is outside the window
    bool left_held = false;
    bool left_just_pressed = false;
    bool left_just_released = false;
};

// Displayed, shown nodes under the pointer, topmost first, down to and including the topmost node that
// takes interaction (nodes beneath it are covered).
struct UiPointerHits {
    std::vector<ecs::Entity> nodes;
};

}  // namespace engine::ui
