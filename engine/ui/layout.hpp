#pragma once
// Flexbox layout over a plain tree of styles. The UI plugin fills one tree per frame from the node
// entities; tests and benchmarks fill it by hand.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/ui/style.hpp"

namespace engine::ui {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Intrinsic size of a leaf (text, image): the content-box size for a known width and/or height.
// `available_width` is the room offered for wrapping: infinity asks for the widest layout, 0 for the
// narrowest (one word per line).
using MeasureFunc =
    std::function<glm::vec2(std::optional<float> width, std::optional<float> height, float available_width)>;

// Axis-aligned rectangle in logical pixels.
struct Rect {
    glm::vec2 min{0.0f};
    glm::vec2 max{0.0f};

    glm::vec2 size() const { return max - min; }
    bool contains(glm::vec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
    Rect intersect(const Rect& o) const;
    bool empty() const { return max.x <= min.x || max.y <= min.y; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Resolved widths of four sides, in logical pixels.
struct Sides {
    float left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const Sides&, const Sides&) = default;
};

// Result of layout for one node; all in logical pixels, positions in viewport space, rounded.
struct LayoutBox {
    Rect rect;                     // border box, after scrolling of ancestors
    glm::vec2 exact_size{0.0f};    // size before rounding, for text that must wrap as it was measured
    glm::vec2 content_size{0.0f};  // extent of the children (plus end padding and border), for scrolling
    Sides border;
    Sides padding;
    glm::vec2 scroll{0.0f};    // the scroll offset applied to the children, clamped to the content
    std::optional<Rect> clip;  // set when an ancestor clips this node
    bool displayed = false;    // false for nodes under display none
};

class LayoutTree {
public:
    static constexpr std::uint32_t kNoParent = std::numeric_limits<std::uint32_t>::max();

    void clear();
    void reserve(std::size_t n) { nodes_.reserve(n); }
    // The style is referenced, not copied: it must outlive compute().
    std::uint32_t add(const Node& style, std::uint32_t parent = kNoParent, MeasureFunc measure = {});
    // Requested scroll offset of a node's content; clamped to the content during compute().
    void set_scroll(std::uint32_t id, glm::vec2 offset) { nodes_[id].scroll = offset; }
    // Lays every root out against the viewport, each as an absolutely placed box.
    void compute(glm::vec2 viewport);

    const LayoutBox& box(std::uint32_t id) const { return nodes_[id].out; }
    std::size_t size() const { return nodes_.size(); }

private:
    struct CacheEntry {
        float kw, kh, aw, ah, cbw;
        glm::vec2 size;
    };
    // Inner size of the containing node, when known: the base of percentages.
    struct Containing {
        std::optional<float> w, h;
    };
    struct Item;
    struct FlexContext;
    struct FlexLine;
    struct Entry {
        const Node* style = nullptr;
        MeasureFunc measure;
        std::uint32_t parent = kNoParent;
        std::uint32_t first_child = kNoParent;
        std::uint32_t last_child = kNoParent;
        std::uint32_t next = kNoParent;
        glm::vec2 scroll{0.0f};
        // Unrounded results, relative to the parent's border box.
        glm::vec2 pos{0.0f};
        glm::vec2 size{0.0f};
        glm::vec2 content{0.0f};
        Sides pad, bor;
        std::array<CacheEntry, 4> cache{};
        std::uint8_t cache_len = 0;
        std::uint8_t cache_next = 0;
        LayoutBox out;
    };

    glm::vec2 compute_node(std::uint32_t id, std::optional<float> kw, std::optional<float> kh, float aw,
                           float ah, Containing cb, bool perform);
    glm::vec2 compute_inner(std::uint32_t id, std::optional<float> kw, std::optional<float> kh, float aw,
                            float ah, Containing cb, bool perform);
    glm::vec2 layout_flex(std::uint32_t id, std::optional<float> kw, std::optional<float> kh, float aw,
                          float ah, Containing cb, bool perform);
    // Phases of layout_flex, in the order it runs them.
    static FlexContext flex_context(const Node& style, std::optional<float> kw, std::optional<float> kh,
                                    float aw, float ah, Containing cb);
    std::vector<Item> collect_items(std::uint32_t id, const FlexContext& fx);
    static std::vector<FlexLine> break_lines(const FlexContext& fx, const std::vector<Item>& items);
    float resolve_main_axis(const FlexContext& fx, std::vector<Item>& items,
                            const std::vector<FlexLine>& lines);
    void resolve_flexible_lengths(const FlexContext& fx, std::vector<Item>& items, const FlexLine& line,
                                  float main_size);
    void raise_content_minimums(const FlexContext& fx, std::vector<Item>& items, const FlexLine& line);
    float resolve_cross_axis(const FlexContext& fx, std::vector<Item>& items, std::vector<FlexLine>& lines);
    static void align_lines(const FlexContext& fx, std::vector<FlexLine>& lines, float free);
    static void position_items(const FlexContext& fx, std::vector<Item>& items,
                               const std::vector<FlexLine>& lines, float main_size);
    static std::pair<float, float> justify(const FlexContext& fx, float free, std::size_t n);
    void place_children(std::uint32_t id, const FlexContext& fx, const std::vector<Item>& items,
                        glm::vec2 size);
    glm::vec2 measure_item(const FlexContext& fx, const Item& it, std::optional<float> main,
                           std::optional<float> cross, float avail_main, float avail_cross);
    static float line_used(const FlexContext& fx, const std::vector<Item>& items, const FlexLine& line,
                           bool targets);
    void layout_absolute(std::uint32_t id, glm::vec2 parent_size, const Sides& parent_border,
                         const Sides& parent_padding);
    void finish(std::uint32_t id, glm::vec2 parent_origin, const std::optional<Rect>& clip, bool hidden);

    std::vector<Entry> nodes_;
    std::vector<std::uint32_t> roots_;
};

}  // namespace engine::ui
