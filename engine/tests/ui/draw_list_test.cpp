// The draw list: what the UI pass is handed, in order, with clips.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <glm/common.hpp>

#include "engine/ecs/ecs.hpp"
#include "engine/tests/ui/nodes.hpp"
#include "engine/tests/ui/test_font.hpp"
#include "engine/ui/draw_list.hpp"
#include "engine/ui/ui_plugin.hpp"

namespace engine::ui {
namespace {

using ecs::Entity;
using Kind = UiPrimitive::Kind;

using test_support::abs_box;

// Runs the UI plugin without a window in a 320x180 viewport. A test spawns its nodes first and
// then calls frame(), whose single update both lays them out and fills the primitive list.
class DrawList : public ::testing::Test {
protected:
    DrawList() {
        app.add_plugin(UiPlugin{test_support::dejavu_path()});
        app.world().resource_mut<UiViewport>().size = {320, 180};
    }
    // Returns a reference into the UiDrawList resource, not a copy, so finish reading one frame's
    // primitives before asking for the next.
    const std::vector<UiPrimitive>& frame() {
        app.update();
        return app.world().resource<UiDrawList>().primitives;
    }
    ecs::App app;
};

TEST_F(DrawList, ButtonWithBorderRadiusAndLabel) {
    auto& w = app.world();
    Node n = abs_box(10, 20, 240, 64);
    n.border = UiRect::all(px(2));
    n.justify_content = JustifyContent::Center;
    n.align_items = AlignItems::Center;
    Entity button = w.spawn(n, BackgroundColor{Color::srgb(0.25f, 0.28f, 0.30f)},
                            BorderColor{Color::srgb(0.35f, 0.38f, 0.42f)}, BorderRadius::all(6));
    Entity label = w.spawn(Node{}, Text{"Join", 22, Color::srgb(0.95f, 0.95f, 0.95f)},
                           TextShadow{{1.5f, 1.5f}, Color::srgba(0.15f, 0.15f, 0.18f, 0.9f)});
    w.set_parent(label, button);
    const auto& prims = frame();
    ASSERT_EQ(prims.size(), 1u + 2 * 4);  // the box, then four shadow glyphs, then four glyphs
    EXPECT_EQ(prims[0].kind, Kind::Rect);
    // The border lies inside the node's size: 10 + 240 and 20 + 64 give the far corner (250, 84)
    // with the 2 px border included.
    EXPECT_EQ(prims[0].rect, (Rect{{10, 20}, {250, 84}}));
    EXPECT_EQ(prims[0].border, (Sides{2, 2, 2, 2}));
    EXPECT_EQ(prims[0].radius, BorderRadius::all(6));
    EXPECT_EQ(prims[0].border_color, Color::srgb(0.35f, 0.38f, 0.42f));
    const Rect label_rect = w.get<ComputedNode>(label)->rect;
    for (int i = 1; i < 9; ++i) {
        EXPECT_EQ(prims[i].kind, Kind::Glyph);
        // Indices 1 to 4 are the shadow and 5 to 8 the text. The order matters because later
        // primitives are painted over earlier ones.
        EXPECT_EQ(prims[i].color,
                  i < 5 ? Color::srgba(0.15f, 0.15f, 0.18f, 0.9f) : Color::srgb(0.95f, 0.95f, 0.95f));
        // Whole pixels, inside the label's line give or take the shadow offset.
        EXPECT_EQ(prims[i].rect.min, glm::round(prims[i].rect.min));
        EXPECT_GE(prims[i].rect.min.y, label_rect.min.y);
        // The 2 px of slack is the 1.5 px shadow offset after rounding.
        EXPECT_LE(prims[i].rect.max.y, label_rect.max.y + 2);
        // The atlas region has as many texels as the glyph has pixels on screen, so glyphs are
        // drawn unscaled.
        const glm::ivec2 texels = prims[i].atlas_max - prims[i].atlas_min;
        EXPECT_EQ(glm::vec2(texels), prims[i].rect.size());
    }
    // The shadow is the text moved by its offset, rounded to whole pixels.
    EXPECT_EQ(prims[1].rect.min - prims[5].rect.min, glm::vec2(2, 2));
}

TEST_F(DrawList, ImagesFillTheContentBoxWithTheirTint) {
    auto& w = app.world();
    Node n = abs_box(0, 0, 48, 48);
    n.border = UiRect::all(px(2));
    Entity circle = w.spawn(n, BackgroundColor{Color::srgb(0.25f, 0.28f, 0.30f)}, BorderRadius::all(24));
    Node icon;
    icon.width = px(26);
    icon.height = px(26);
    icon.margin = UiRect::all(px(9));
    Entity img = w.spawn(icon, ImageNode{"textures/gui/BackPack.png", 0, Color::srgba(1, 1, 1, 0.5f)});
    w.set_parent(img, circle);
    w.spawn(abs_box(100, 0, 64, 64), ImageNode{"", 7, Color::white()});
    w.spawn(abs_box(200, 0, 32, 32), ImageNode{});  // the default image draws nothing
    const auto& prims = frame();
    ASSERT_EQ(prims.size(), 3u);
    EXPECT_EQ(prims[0].radius, BorderRadius::all(24));
    EXPECT_EQ(prims[1].kind, Kind::Image);
    // The circle's 2 px border plus the icon's 9 px margin puts the corner at 11, and 11 + 26 =
    // 37.
    EXPECT_EQ(prims[1].rect, (Rect{{11, 11}, {37, 37}}));
    EXPECT_EQ(prims[1].image_path, "textures/gui/BackPack.png");
    EXPECT_EQ(prims[1].color.a, 0.5f);
    EXPECT_EQ(prims[2].render_target, 7u);
    EXPECT_EQ(prims[2].rect, (Rect{{100, 0}, {164, 64}}));
}

TEST_F(DrawList, ScrolledListIsClippedAndHiddenNodesAreLeftOut) {
    auto& w = app.world();
    Node list = abs_box(0, 0, 100, 100);
    list.flex_direction = FlexDirection::Column;
    list.overflow = {OverflowAxis::Clip, OverflowAxis::Scroll};
    // Four 40 px rows make 160 px of content in a 100 px view, so offsets up to 60 are reachable
    // and 30 is used as it stands.
    Entity scroller = w.spawn(list, ScrollPosition{{0, 30}});
    for (int i = 0; i < 4; ++i) {
        Node row;
        row.height = px(40);
        // Without this the rows would be squeezed to fit the list and there would be nothing to
        // scroll.
        row.flex_shrink = 0;
        Entity r = w.spawn(row, BackgroundColor{Color::srgb(0.1f * i, 0, 0)});
        w.set_parent(r, scroller);
        // A hidden row still takes its room in the layout: the last row stays at 120 - 30 = 90.
        if (i == 2) w.insert(r, ecs::Visibility::Hidden);
    }
    const auto& prims = frame();
    // Rows at -30, 10, (50 hidden), 90: the first three visible ones remain, clipped to the list.
    ASSERT_EQ(prims.size(), 3u);
    // The rectangle keeps its full extent even where it leaves the list; the cut is carried
    // separately in clip.
    EXPECT_EQ(prims[0].rect, (Rect{{0, -30}, {100, 10}}));
    EXPECT_EQ(prims[2].rect, (Rect{{0, 90}, {100, 130}}));
    for (const auto& p : prims)
        EXPECT_EQ(p.clip, (Rect{{0, 0}, {100, 100}}));
    // Scrolled to the end, the first row is fully outside and left out.
    w.get_mut<ScrollPosition>(scroller).mut().offset.y = 60;
    // At offset 60 the rows start at -60, -20, 20 and 60. The first ends at -20 and the third is
    // hidden, which leaves two.
    EXPECT_EQ(frame().size(), 2u);
}

TEST_F(DrawList, GlobalZIndexOrdersRoots) {
    auto& w = app.world();
    Entity top = w.spawn(abs_box(0, 0, 50, 50), BackgroundColor{Color::srgb(1, 0, 0)}, GlobalZIndex{5});
    // The child is drawn at its root's place in the order, although the root itself adds no
    // primitive.
    Entity hud = w.spawn(abs_box(0, 0, 320, 180), BackgroundColor{Color::transparent()});
    Entity child = w.spawn(abs_box(0, 0, 50, 50), BackgroundColor{Color::srgb(0, 1, 0)});
    w.set_parent(child, hud);
    Entity labels =
        w.spawn(abs_box(0, 0, 320, 180), BackgroundColor{Color::srgb(0, 0, 1)}, GlobalZIndex{-10});
    const auto& prims = frame();
    // The roots were spawned as 5, default, -10 but must be drawn as -10, default, 5, so spawn
    // order alone would fail the colour checks below.
    ASSERT_EQ(prims.size(), 3u);  // the transparent HUD root draws nothing
    EXPECT_EQ(prims[0].color, Color::srgb(0, 0, 1));
    EXPECT_EQ(prims[1].color, Color::srgb(0, 1, 0));
    EXPECT_EQ(prims[2].color, Color::srgb(1, 0, 0));
    (void)top;
    (void)labels;
}

}  // namespace
}  // namespace engine::ui
