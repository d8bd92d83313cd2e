// Layout fixture tables: an input tree of styles and the rectangle each node must get.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/ui/layout.hpp"

namespace engine::ui {
namespace {

// A corner and a size, which is easier to write in a table than the two corners that Rect holds.
// check converts the computed Rect to this form before comparing.
struct Box {
    float x, y, w, h;
};

// One node of a fixture: style, optional leaf content, expected border box, children.
struct T {
    // The tables fill this struct by position, so the order of its fields is part of every
    // fixture. In {Node{}, {12, 10, 50, 20}, {}, 5, 10, 20} the last four entries mean no children
    // and five words of 10 by 20. A field inserted in the middle would shift the meaning of the
    // values after it.
    Node style;
    // In viewport coordinates, not relative to the parent: a child 10 px inside a box at x = 62 is
    // written as 72.
    Box expect;
    std::vector<T> children;
    // Leaf content: `words` words of `word_w` by `line_h`, wrapped into the width offered.
    int words = 0;
    float word_w = 0, line_h = 0;
    // When unset, add leaves the tree's scroll offset for the node untouched.
    std::optional<glm::vec2> scroll;
    // Unset means that the clip is not checked, not that the node must have none.
    std::optional<Box> clip;
    // Expects the node to be laid out as not displayed; its rectangle is then not compared.
    bool hidden = false;
};

// Wraps like a text of equal words: as many per line as fit, at least one.
MeasureFunc words_measure(int words, float word_w, float line_h) {
    // The first argument is a width already settled by the layout, the second a settled height,
    // which equal words have no use for, and avail is the room on offer when no width is settled.
    return [=](std::optional<float> width, std::optional<float>, float avail) {
        const float room = width ? *width : avail;
        // An unlimited width must be handled before the cast, since converting infinity to int is
        // undefined; all words then go on one line. The minimum of one word keeps the division
        // below from dividing by zero when the room is narrower than a word.
        int per_line = std::isinf(room) ? words : std::max(1, static_cast<int>(room / word_w));
        per_line = std::min(per_line, words);
        // Rounds up, so a partly filled last line counts: 5 words at 2 per line give (5 + 1) / 2 =
        // 3 lines.
        const int lines = (words + per_line - 1) / per_line;
        // Reports the width of a full line, not the room offered. With 244 px of room and 30 px
        // words, 8 fit and the result is 240 wide, which is why the root in the text wrapping case
        // is 256 px and not its maximum of 260.
        return glm::vec2(static_cast<float>(per_line) * word_w, static_cast<float>(lines) * line_h);
    };
}

// Adds a fixture and its descendants depth first, a parent before its children, because each child
// needs the id its parent was given. The position in out is the node number shown in failure
// messages.
void add(LayoutTree& tree, const T& t, std::uint32_t parent,
         std::vector<std::pair<std::uint32_t, const T*>>& out) {
    MeasureFunc m;
    if (t.words > 0) m = words_measure(t.words, t.word_w, t.line_h);
    const std::uint32_t id = tree.add(t.style, parent, m);
    if (t.scroll) tree.set_scroll(id, *t.scroll);
    // Keeps a pointer into the fixture, so the fixture tree must outlive out and must not be
    // changed in between.
    out.emplace_back(id, &t);
    for (const T& c : t.children)
        add(tree, c, id, out);
}

// One table row. All its roots go into the same LayoutTree and are laid out together against one
// viewport.
struct Case {
    std::string name;
    std::vector<T> roots;
    // The tables leave this at its default, and results for roots depend on it, such as 716 = 800
    // - 16 - 68 for one pinned to the right.
    glm::vec2 viewport{800, 600};
};

std::string str(Box b) {
    return fmt::format("({}, {}, {}x{})", b.x, b.y, b.w, b.h);
}

// Builds the tree, computes it once and compares each node with its fixture. The comparison is
// exact, without a tolerance, because expected positions and sizes are whole pixels after layout
// rounding.
void check(const Case& c) {
    LayoutTree tree;
    std::vector<std::pair<std::uint32_t, const T*>> nodes;
    for (const T& r : c.roots)
        add(tree, r, LayoutTree::kNoParent, nodes);
    tree.compute(c.viewport);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& [id, t] = nodes[i];
        const LayoutBox& b = tree.box(id);
        EXPECT_EQ(b.displayed, !t->hidden) << c.name << " node " << i;
        // A hidden node has only a placeholder rectangle in its fixture.
        if (t->hidden) continue;
        const Box got{b.rect.min.x, b.rect.min.y, b.rect.size().x, b.rect.size().y};
        EXPECT_TRUE(got.x == t->expect.x && got.y == t->expect.y && got.w == t->expect.w &&
                    got.h == t->expect.h)
            << c.name << " node " << i << ": got " << str(got) << ", want " << str(t->expect);
        if (t->clip) {
            // A fatal check, since the next line dereferences the clip. It returns from check
            // alone, so the remaining cases of the table still run.
            ASSERT_TRUE(b.clip.has_value()) << c.name << " node " << i;
            const Box cl{b.clip->min.x, b.clip->min.y, b.clip->size().x, b.clip->size().y};
            EXPECT_TRUE(cl.x == t->clip->x && cl.y == t->clip->y && cl.w == t->clip->w && cl.h == t->clip->h)
                << c.name << " clip of node " << i << ": got " << str(cl) << ", want " << str(*t->clip);
        }
    }
}

// On the main axis these are starting sizes only: flex_shrink keeps its default, so a row that is
// too full still squeezes such a node.
Node sized(float w, float h) {
    Node n;
    n.width = px(w);
    n.height = px(h);
    return n;
}

// Takes the node by value, lets f edit the copy and returns it, which allows a style to be written
// in place inside a table's initializer.
Node with(Node n, auto&& f) {
    f(n);
    return n;
}

// Root of fixed size at the viewport's origin.
Node root(float w, float h, auto&& f) {
    return with(sized(w, h), f);
}

TEST(Layout, MainAxis) {
    // Justification shares out what the children leave free. Two 20 px children in 100 px leave
    // 60: space around gives each child 15 on both sides, hence 15 and 65. In 110 px, space evenly
    // makes three gaps of 23.33, so the edges 23.33 and 66.67 round to 23 and 67. Rounding edges
    // and not widths is also why three equal thirds of 100 come out as 33, 34 and 33 without a
    // seam.
    const std::vector<Case> cases = {
        {"row places children in order",
         {{root(300, 100, [](Node&) {}),
           {0, 0, 300, 100},
           {{sized(50, 20), {0, 0, 50, 20}}, {sized(30, 40), {50, 0, 30, 40}}}}}},
        {"row stretches children without a height",
         {{root(300, 100, [](Node&) {}),
           {0, 0, 300, 100},
           {{with(Node{}, [](Node& n) { n.width = px(50); }), {0, 0, 50, 100}}}}}},
        {"column with gap",
         {{root(100, 300,
                [](Node& n) {
                    n.flex_direction = FlexDirection::Column;
                    // The gap comes between children only: the second starts at 20 + 14 = 34.
                    n.row_gap = px(14);
                }),
           {0, 0, 100, 300},
           {{sized(50, 20), {0, 0, 50, 20}}, {sized(50, 20), {0, 34, 50, 20}}}}}},
        {"justify end",
         {{root(100, 10, [](Node& n) { n.justify_content = JustifyContent::End; }),
           {0, 0, 100, 10},
           {{sized(20, 10), {60, 0, 20, 10}}, {sized(20, 10), {80, 0, 20, 10}}}}}},
        {"justify center",
         {{root(100, 10, [](Node& n) { n.justify_content = JustifyContent::Center; }),
           {0, 0, 100, 10},
           {{sized(20, 10), {30, 0, 20, 10}}, {sized(20, 10), {50, 0, 20, 10}}}}}},
        {"justify space between",
         {{root(100, 10, [](Node& n) { n.justify_content = JustifyContent::SpaceBetween; }),
           {0, 0, 100, 10},
           {{sized(20, 10), {0, 0, 20, 10}}, {sized(20, 10), {80, 0, 20, 10}}}}}},
        {"justify space around",
         {{root(100, 10, [](Node& n) { n.justify_content = JustifyContent::SpaceAround; }),
           {0, 0, 100, 10},
           {{sized(20, 10), {15, 0, 20, 10}}, {sized(20, 10), {65, 0, 20, 10}}}}}},
        {"justify space evenly",
         {{root(110, 10, [](Node& n) { n.justify_content = JustifyContent::SpaceEvenly; }),
           {0, 0, 110, 10},
           {{sized(20, 10), {23, 0, 20, 10}}, {sized(20, 10), {67, 0, 20, 10}}}}}},
        {"row reverse",
         {{root(100, 10, [](Node& n) { n.flex_direction = FlexDirection::RowReverse; }),
           {0, 0, 100, 10},
           {{sized(20, 10), {80, 0, 20, 10}}, {sized(30, 10), {50, 0, 30, 10}}}}}},
        {"column reverse with end justification",
         {{root(10, 100,
                [](Node& n) {
                    n.flex_direction = FlexDirection::ColumnReverse;
                    // Reversing a column puts its start at the bottom, so its end is the top. The
                    // first child is therefore the lower one, at 20, with the second above it at
                    // 0.
                    n.justify_content = JustifyContent::End;
                }),
           {0, 0, 10, 100},
           {{sized(10, 20), {0, 20, 10, 20}}, {sized(10, 20), {0, 0, 10, 20}}}}}},
        {"grow shares free space by factor",
         {{root(300, 10, [](Node&) {}),
           {0, 0, 300, 10},
           {{with(sized(0, 10),
                  [](Node& n) {
                      // Clears the zero width that sized set, leaving the width to basis and
                      // growth: 300 px shared 1 to 2 gives 100 and 200.
                      n.width = Val{};
                      n.flex_grow = 1;
                      n.flex_basis = px(0);
                  }),
             {0, 0, 100, 10}},
            {with(sized(0, 10),
                  [](Node& n) {
                      n.width = Val{};
                      n.flex_grow = 2;
                      n.flex_basis = px(0);
                  }),
             {100, 0, 200, 10}}}}}},
        {"grow respects max width, rest goes to the other",
         {{root(300, 10, [](Node&) {}),
           {0, 0, 300, 10},
           {{with(sized(0, 10),
                  [](Node& n) {
                      n.flex_grow = 1;
                      // An equal split would be 150 each. The 100 px this child may not take must
                      // go to its sibling, which ends at 250.
                      n.max_width = px(50);
                  }),
             {0, 0, 50, 10}},
            {with(sized(0, 10), [](Node& n) { n.flex_grow = 1; }), {50, 0, 250, 10}}}}}},
        {"a grow factor below one takes its share only",
         {{root(200, 10, [](Node&) {}),
           {0, 0, 200, 10},
           {{with(sized(0, 10), [](Node& n) { n.flex_grow = 0.5f; }), {0, 0, 100, 10}}}}}},
        {"shrink in proportion to size",
         {{root(300, 10, [](Node&) {}),
           {0, 0, 300, 10},
           {{sized(100, 10), {0, 0, 75, 10}}, {sized(300, 10), {75, 0, 225, 10}}}}}},
        {"shrink zero keeps its size, min width stops shrinking",
         {{root(300, 10, [](Node&) {}),
           {0, 0, 300, 10},
           {{with(sized(200, 10), [](Node& n) { n.flex_shrink = 0; }), {0, 0, 200, 10}},
            {with(sized(200, 10), [](Node& n) { n.min_width = px(150); }), {200, 0, 150, 10}}}}}},
        {"thirds are rounded edge by edge",
         {{root(100, 10, [](Node&) {}),
           {0, 0, 100, 10},
           {{with(sized(0, 10), [](Node& n) { n.flex_grow = 1; }), {0, 0, 33, 10}},
            {with(sized(0, 10), [](Node& n) { n.flex_grow = 1; }), {33, 0, 34, 10}},
            {with(sized(0, 10), [](Node& n) { n.flex_grow = 1; }), {67, 0, 33, 10}}}}}},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(Layout, CrossAxisAndWrap) {
    const std::vector<Case> cases = {
        {"align items start, end, center and a self override",
         {{root(100, 100, [](Node& n) { n.align_items = AlignItems::Center; }),
           {0, 0, 100, 100},
           {{sized(10, 20), {0, 40, 10, 20}},
            {with(sized(10, 20), [](Node& n) { n.align_self = AlignSelf::End; }), {10, 80, 10, 20}},
            {with(sized(10, 20), [](Node& n) { n.align_self = AlignSelf::Start; }), {20, 0, 10, 20}},
            {with(Node{},
                  [](Node& n) {
                      // With no height of its own, the child can stretch to the full 100 px,
                      // although the root centres its other items.
                      n.width = px(10);
                      n.align_self = AlignSelf::Stretch;
                  }),
             {30, 0, 10, 100}}}}}},
        {"stretch stops at max height, margins shrink it",
         {{root(100, 100, [](Node&) {}),
           {0, 0, 100, 100},
           {{with(Node{},
                  [](Node& n) {
                      n.width = px(10);
                      n.max_height = px(30);
                  }),
             {0, 0, 10, 30}},
            {with(Node{},
                  [](Node& n) {
                      n.width = px(10);
                      // Margins come out of the stretched height, 100 - 2 * 5 = 90, and move the
                      // box to x = 10 + 5 = 15.
                      n.margin = UiRect::all(px(5));
                  }),
             {15, 5, 10, 90}}}}}},
        {"wrap breaks lines and stacks them with gaps",
         {{root(100, 200,
                [](Node& n) {
                    n.flex_wrap = FlexWrap::Wrap;
                    // Two children and a gap need 40 + 10 + 40 = 90 px and fit in 100; a third
                    // would need 140 and starts a new line. The first line is as tall as its
                    // tallest child, so the lines start at 0, 30 + 5 = 35 and 35 + 20 + 5 = 60.
                    n.column_gap = px(10);
                    n.row_gap = px(5);
                    n.align_content = AlignContent::Start;
                    n.align_items = AlignItems::Start;
                }),
           {0, 0, 100, 200},
           {{sized(40, 20), {0, 0, 40, 20}},
            {sized(40, 30), {50, 0, 40, 30}},
            {sized(40, 20), {0, 35, 40, 20}},
            {sized(40, 20), {50, 35, 40, 20}},
            {sized(40, 20), {0, 60, 40, 20}}}}}},
        {"wrapped lines share the free cross space when stretched",
         {{root(100, 100, [](Node& n) { n.flex_wrap = FlexWrap::Wrap; }),
           {0, 0, 100, 100},
           {{with(Node{},
                  [](Node& n) {
                      // Two 60 px children overflow 100 px, and breaking the line takes precedence
                      // over shrinking them. Each line needs 10 px, and the 80 px left over are
                      // split evenly, so both lines and their stretched children become 50 px
                      // tall.
                      n.width = px(60);
                      n.min_height = px(10);
                  }),
             {0, 0, 60, 50}},
            {with(Node{},
                  [](Node& n) {
                      n.width = px(60);
                      n.min_height = px(10);
                  }),
             {0, 50, 60, 50}}}}}},
        {"wrapping row of auto width takes the room offered",
         {{root(200, 200, [](Node& n) { n.align_items = AlignItems::Start; }),
           {0, 0, 200, 200},
           {{with(Node{},
                  [](Node& n) {
                      n.flex_wrap = FlexWrap::Wrap;
                      // The maximum bounds the room for wrapping: two of the three 50 px children
                      // fit per line, which makes two lines and a height of 40.
                      n.max_width = px(100);
                  }),
             {0, 0, 100, 40},
             {{sized(50, 20), {0, 0, 50, 20}},
              {sized(50, 20), {50, 0, 50, 20}},
              {sized(50, 20), {0, 20, 50, 20}}}}}}}},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(Layout, BoxModel) {
    const std::vector<Case> cases = {
        {"padding and border are inside the size",
         {{root(300, 40,
                [](Node& n) {
                    // The text begins after the border and the padding, at 2 + 10 = 12, and is
                    // centred vertically at (40 - 20) / 2 = 10.
                    n.padding = UiRect::horizontal(px(10));
                    n.border = UiRect::all(px(2));
                    n.align_items = AlignItems::Center;
                }),
           {0, 0, 300, 40},
           {{Node{}, {12, 10, 50, 20}, {}, 5, 10, 20}}}}},
        {"margins offset, negative margins overlap",
         {{root(300, 100, [](Node& n) { n.align_items = AlignItems::Start; }),
           {0, 0, 300, 100},
           {{with(sized(50, 20),
                  [](Node& n) {
                      // The values are left, right, top and bottom. The next child starts at 10 +
                      // 50 + 5 - 20 = 45, overlapping this one by 15 px.
                      n.margin = UiRect{px(10), px(5), px(3), px(0)};
                  }),
             {10, 3, 50, 20}},
            {with(sized(50, 20), [](Node& n) { n.margin.left = px(-20); }), {45, 0, 50, 20}}}}}},
        {"percent sizes are of the parent's inner size",
         {{root(220, 100,
                [](Node& n) {
                    n.padding = UiRect::all(px(10));
                    n.flex_direction = FlexDirection::Column;
                }),
           {0, 0, 220, 100},
           {{with(Node{},
                  [](Node& n) {
                      // Percentages count from the size inside the parent's padding: half of 220 -
                      // 20 is 100, and a quarter of 100 - 20 is 20.
                      n.width = percent(50);
                      n.height = percent(25);
                  }),
             {10, 10, 100, 20}},
            {with(Node{},
                  [](Node& n) {
                      n.width = percent(100);
                      n.height = px(10);
                  }),
             {10, 30, 200, 10},
             {{with(Node{},
                    [](Node& n) {
                        // Resolved against the direct parent, not the root: 30% of 200 is 60 and
                        // 100% of 10 is 10.
                        n.width = percent(30);
                        n.height = percent(100);
                    }),
               {10, 30, 60, 10}}}}}}}},
        {"auto size fits the content and its padding",
         {{with(Node{},
                [](Node& n) {
                    // The padding is added around the content: 8 + 30 + 4 + 40 + 8 = 90 wide and 8
                    // + 30 + 8 = 46 high.
                    n.padding = UiRect::all(px(8));
                    n.column_gap = px(4);
                }),
           {0, 0, 90, 46},
           {{sized(30, 30), {8, 8, 30, 30}}, {sized(40, 20), {42, 8, 40, 20}}}}}},
        {"min sizes hold, max sizes wrap text",
         {{with(Node{},
                [](Node& n) {
                    // The minimum includes the padding, so the text node is stretched to 60 - 16 =
                    // 44 although its two lines need only 22.
                    n.min_height = px(60);
                    n.max_width = px(260);
                    n.padding = UiRect::all(px(8));
                }),
           {0, 0, 256, 60},
           {{Node{}, {8, 8, 240, 44}, {}, 16, 30, 11}}}}},
        {"display none takes no room and hides its subtree",
         {{root(100, 10, [](Node&) {}),
           {0, 0, 100, 10},
           {{with(sized(20, 10), [](Node& n) { n.display = Display::None; }),
             {},
             {{sized(5, 5), {}, {}, 0, 0, 0, {}, {}, true}},
             0,
             0,
             0,
             {},
             {},
             true},
            {sized(20, 10), {0, 0, 20, 10}}}}}},
        {"a display none root is hidden",
         {{with(sized(20, 10), [](Node& n) { n.display = Display::None; }), {}, {}, 0, 0, 0, {}, {}, true}}},
        {"text in a column of fixed width wraps to it",
         {{root(220, 70,
                [](Node& n) {
                    n.flex_direction = FlexDirection::Column;
                    // Leaves 204 px for the text: 20 words of 10 px fit per line, so 30 words take
                    // two lines of 15. The node is still stretched to 204, wider than its 200 px
                    // lines.
                    n.padding = UiRect::all(px(8));
                }),
           {0, 0, 220, 70},
           {{Node{}, {8, 8, 204, 30}, {}, 30, 10, 15}}}}},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(Layout, AbsoluteAndRoots) {
    const std::vector<Case> cases = {
        {"insets against the parent's padding box",
         {{root(400, 300,
                [](Node& n) {
                    // Insets count from the inner edge of the border, not from the padding: 2 + 12
                    // = 14. An absolute child with no inset on an axis falls back to the content
                    // corner, 2 + 10 = 12.
                    n.border = UiRect::all(px(2));
                    n.padding = UiRect::all(px(10));
                }),
           {0, 0, 400, 300},
           {{with(sized(50, 20),
                  [](Node& n) {
                      n.position_type = PositionType::Absolute;
                      n.left = px(12);
                      n.top = px(12);
                  }),
             {14, 14, 50, 20}},
            {with(sized(48, 48),
                  [](Node& n) {
                      n.position_type = PositionType::Absolute;
                      // Measured back from the far border: 400 - 2 - 16 - 48 = 334 across and 300
                      // - 2 - 16 - 48 = 234 down.
                      n.right = px(16);
                      n.bottom = px(16);
                  }),
             {334, 234, 48, 48}},
            {with(Node{},
                  [](Node& n) {
                      n.position_type = PositionType::Absolute;
                      n.left = px(0);
                      // Opposite insets without a width set the width themselves, here the 396 px
                      // between the borders.
                      n.right = px(0);
                      n.bottom = px(46);
                      n.height = px(22);
                  }),
             {2, 230, 396, 22}},
            {with(sized(10, 10),
                  [](Node& n) {
                      n.position_type = PositionType::Absolute;
                      // Half of the 396 px padding box plus the 2 px border gives 200. The sibling
                      // in normal flow still starts at (12, 12), as absolute children take up no
                      // room.
                      n.left = percent(50);
                  }),
             {200, 12, 10, 10}},
            {sized(30, 30), {12, 12, 30, 30}}}}}},
        {"roots are placed against the viewport and sized to content",
         {{with(Node{},
                [](Node& n) {
                    n.position_type = PositionType::Absolute;
                    n.right = px(16);
                    n.top = px(12);
                    n.column_gap = px(8);
                }),
           {716, 12, 68, 30},
           {{sized(30, 30), {716, 12, 30, 30}}, {sized(30, 30), {754, 12, 30, 30}}}},
          {with(Node{},
                [](Node& n) {
                    // Roots do not share a flow: this one fills the whole viewport although
                    // another root was laid out before it.
                    n.width = percent(100);
                    n.height = percent(100);
                }),
           {0, 0, 800, 600}}}},
        {"screen root centres a column of buttons",
         {{with(Node{},
                [](Node& n) {
                    n.width = percent(100);
                    n.height = percent(100);
                    n.flex_direction = FlexDirection::Column;
                    // The empty last child has no height but still brings a gap, so the column is
                    // 64 + 14 + 64 + 14 + 0 = 156 tall and starts at (600 - 156) / 2 = 222.
                    n.justify_content = JustifyContent::Center;
                    n.align_items = AlignItems::Center;
                    n.row_gap = px(14);
                }),
           {0, 0, 800, 600},
           {{sized(240, 64), {280, 222, 240, 64}},
            {sized(240, 64), {280, 300, 240, 64}},
            {Node{}, {400, 378, 0, 0}}}}}},
        {"floating window: title bar and content under a bordered column",
         {{with(Node{},
                [](Node& n) {
                    n.position_type = PositionType::Absolute;
                    n.left = px(60);
                    n.top = px(60);
                    // No height is given, so it comes from the content: 2 + 28 + 82 + 2 = 114.
                    n.width = px(260);
                    n.flex_direction = FlexDirection::Column;
                    n.border = UiRect::all(px(2));
                }),
           {60, 60, 260, 114},
           {{with(Node{},
                  [](Node& n) {
                      n.width = percent(100);
                      n.height = px(28);
                      n.padding = UiRect::horizontal(px(8));
                      n.align_items = AlignItems::Center;
                      // Pushes the title to the left padding, at 62 + 8 = 70, and the 18 px box to
                      // the right, at 62 + 256 - 8 - 18 = 292.
                      n.justify_content = JustifyContent::SpaceBetween;
                  }),
             {62, 62, 256, 28},
             {{Node{}, {70, 69, 60, 14}, {}, 6, 10, 14}, {sized(18, 18), {292, 67, 18, 18}}}},
            {with(Node{},
                  [](Node& n) {
                      n.padding = UiRect::all(px(10));
                      // Height of the content box: 10 + 30 + 6 + 26 + 10 = 82.
                      n.row_gap = px(6);
                      n.flex_direction = FlexDirection::Column;
                  }),
             {62, 90, 256, 82},
             {{sized(40, 30), {72, 100, 40, 30}}, {sized(40, 26), {72, 136, 40, 26}}}}}}}},
    };
    for (const Case& c : cases)
        check(c);
}

// A fixed-height row of a scrolling list: shrink 0, or the rows would squeeze into the view.
Node row40() {
    Node n = sized(90, 40);
    n.flex_shrink = 0;
    return n;
}

TEST(Layout, ScrollingAndClipping) {
    // Builds the fixture of a 100x100 scrolling column without its rows. The expected position
    // (10, 20) is where wrap_root places the list, so the two must be changed together.
    auto list = [](JustifyContent j, glm::vec2 scroll) {
        Node n = sized(100, 100);
        n.flex_direction = FlexDirection::Column;
        n.justify_content = j;
        n.padding = UiRect::all(px(5));
        n.overflow = {OverflowAxis::Clip, OverflowAxis::Scroll};
        T t{n, {10, 20, 100, 100}};
        t.scroll = scroll;
        return t;
    };
    // Five 40 px rows in a 90 px view: content 210 with padding, so at most 110 px of scroll.
    T scrolled = list(JustifyContent::Start, {0, 50});
    // Rows are cut at the edge of the list itself, not at its padding, so they stay visible in the
    // 5 px band around the content.
    const Box clip{10, 20, 100, 100};
    for (int i = 0; i < 5; ++i)
        scrolled.children.push_back({row40(), {15, 25.0f + 40 * i - 50, 90, 40}, {}, 0, 0, 0, {}, clip});
    // An offset of 500 must act as the maximum of 210 - 100 = 110, which the expected row
    // positions subtract.
    T over = list(JustifyContent::Start, {0, 500});
    for (int i = 0; i < 5; ++i)
        over.children.push_back({row40(), {15, 25.0f + 40 * i - 110, 90, 40}});
    // Chat: lines packed at the end sit at the bottom while they fit and start at the top once they overflow.
    T few = list(JustifyContent::End, {0, 0});
    // Two rows take 80 of the 90 px, so packing at the end leaves 10 px above them: 25 + 10 = 35.
    few.children = {{row40(), {15, 35, 90, 40}}, {row40(), {15, 75, 90, 40}}};
    T many = list(JustifyContent::End, {0, 0});
    // Three rows need 120 px. Packed at the end, the first would start at 115 - 120 = -5, above
    // the reach of scrolling, so the list must fall back to starting at 25.
    many.children = {{row40(), {15, 25, 90, 40}}, {row40(), {15, 65, 90, 40}}, {row40(), {15, 105, 90, 40}}};
    // Rows keep their content height instead of shrinking into the view.
    T texts = list(JustifyContent::Start, {0, 0});
    // These text rows keep the default shrink factor. Two 45 px words fit the 90 px width on one
    // 40 px line, and that measured height is the floor that keeps three rows from squeezing into
    // the view.
    for (int i = 0; i < 3; ++i)
        texts.children.push_back({Node{}, {15, 25.0f + 40 * i, 90, 40}, {}, 2, 45, 40});

    // Takes the list by value and pins the copy at (10, 20) under a viewport-sized root, so the
    // same fixture can be wrapped again for the direct checks below.
    auto wrap_root = [](T t) {
        Node r = sized(800, 600);
        Node& inner = t.style;
        inner.position_type = PositionType::Absolute;
        inner.left = px(10);
        inner.top = px(20);
        return std::vector<T>{T{r, {0, 0, 800, 600}, {t}}};
    };
    const std::vector<Case> cases = {
        {"scrolled list moves its rows and clips them", wrap_root(scrolled)},
        {"scroll beyond the content is clamped", wrap_root(over)},
        {"end-packed list that fits", wrap_root(few)},
        {"end-packed list that overflows starts at the top", wrap_root(many)},
        {"rows do not shrink below their content", wrap_root(texts)},
    };
    for (const Case& c : cases)
        check(c);

    LayoutTree tree;
    std::vector<std::pair<std::uint32_t, const T*>> nodes;
    // Kept in a named variable because nodes stores pointers into it.
    const auto roots = wrap_root(scrolled);
    add(tree, roots[0], LayoutTree::kNoParent, nodes);
    tree.compute({800, 600});
    // add lists the root first, so index 1 is the scrolling list.
    const LayoutBox& b = tree.box(nodes[1].first);
    // Five rows of 40 plus 5 px of padding at both ends make 210.
    EXPECT_EQ(b.content_size, glm::vec2(100, 210));
    EXPECT_EQ(b.scroll, glm::vec2(0, 50));
}

TEST(Layout, NestedClipsIntersect) {
    Node r = sized(200, 200);
    r.overflow = Overflow::clip();
    Node a = sized(100, 300);
    // Moves the inner box so that each clip contributes an edge: the left edge at 150 is its own,
    // while the bottom at 200 comes from the root, as the inner box is 300 tall.
    a.margin.left = px(150);
    a.overflow = Overflow::clip();
    Node leaf = sized(50, 50);
    LayoutTree tree;
    auto ri = tree.add(r);
    auto ai = tree.add(a, ri);
    auto li = tree.add(leaf, ai);
    tree.compute({800, 600});
    ASSERT_TRUE(tree.box(li).clip.has_value());
    EXPECT_EQ(*tree.box(li).clip, (Rect{{150, 0}, {200, 200}}));
    // A node's overflow setting clips its descendants, not the node itself, and the root has no
    // ancestor to clip it.
    EXPECT_FALSE(tree.box(ri).clip.has_value());
}

}  // namespace
}  // namespace engine::ui
