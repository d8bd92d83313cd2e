#pragma once
// Layout style of a UI node: the flexbox subset the screens use. Sizes are border-box, in logical pixels.

#include <cstdint>

namespace engine::ui {

enum class ValKind : std::uint8_t { Auto, Px, Percent };

// A length: automatic, logical pixels, or a percentage of the containing node's inner size.
struct Val {
    ValKind kind = ValKind::Auto;
    float value = 0.0f;

    static constexpr Val auto_() { return {}; }
    static constexpr Val px(float v) { return {ValKind::Px, v}; }
    static constexpr Val percent(float v) { return {ValKind::Percent, v}; }
    constexpr bool is_auto() const { return kind == ValKind::Auto; }
    friend constexpr bool operator==(const Val&, const Val&) = default;
};

constexpr Val px(float v) {
    return Val::px(v);
}
constexpr Val percent(float v) {
    return Val::percent(v);
}

// Four sides of something (margin, padding, border widths, insets).
struct UiRect {
    Val left, right, top, bottom;

    static constexpr UiRect all(Val v) { return {v, v, v, v}; }
    static constexpr UiRect axes(Val horizontal, Val vertical) {
        return {horizontal, horizontal, vertical, vertical};
    }
    static constexpr UiRect horizontal(Val v) { return {v, v, px(0), px(0)}; }
    static constexpr UiRect vertical(Val v) { return {px(0), px(0), v, v}; }
    friend constexpr bool operator==(const UiRect&, const UiRect&) = default;
};

enum class Display : std::uint8_t { Flex, None };
enum class PositionType : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class JustifyContent : std::uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : std::uint8_t { Stretch, Start, End, Center };
// Auto takes the parent's align_items.
enum class AlignSelf : std::uint8_t { Auto, Stretch, Start, End, Center };
enum class AlignContent : std::uint8_t { Stretch, Start, End, Center, SpaceBetween, SpaceAround };
// Clip and Scroll both clip descendants; Scroll also lets ScrollPosition move the content.
enum class OverflowAxis : std::uint8_t { Visible, Clip, Scroll };

struct Overflow {
    OverflowAxis x = OverflowAxis::Visible;
    OverflowAxis y = OverflowAxis::Visible;

    static constexpr Overflow visible() { return {}; }
    static constexpr Overflow clip() { return {OverflowAxis::Clip, OverflowAxis::Clip}; }
    static constexpr Overflow scroll_y() { return {OverflowAxis::Visible, OverflowAxis::Scroll}; }
    friend constexpr bool operator==(const Overflow&, const Overflow&) = default;
};

// The style component of a UI node. Defaults follow the web's flexbox defaults (row, no wrap,
// stretch, shrink 1), except that sizes include padding and border.
struct Node {
    Display display = Display::Flex;
    PositionType position_type = PositionType::Relative;
    // Insets: offsets against the parent's padding box for absolute nodes, ignored otherwise.
    Val left, right, top, bottom;

    Val width, height;
    Val min_width, min_height;
    Val max_width, max_height;

    UiRect margin = UiRect::all(px(0));
    UiRect padding = UiRect::all(px(0));
    UiRect border = UiRect::all(px(0));

    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    JustifyContent justify_content = JustifyContent::Start;
    AlignItems align_items = AlignItems::Stretch;
    AlignSelf align_self = AlignSelf::Auto;
    AlignContent align_content = AlignContent::Stretch;
    float flex_grow = 0.0f;
    float flex_shrink = 1.0f;
    Val flex_basis;
    Val row_gap = px(0);
    Val column_gap = px(0);

    Overflow overflow;

    friend bool operator==(const Node&, const Node&) = default;
};

}  // namespace engine::ui
