// Pointer interaction and the node entities' layout, stepping the headless app frame by frame.
// Interaction is judged before Update against the last frame's layout, so a node spawned or changed
// needs one frame (settle) before the pointer sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ecs/ecs.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/tests/ui/nodes.hpp"
#include "engine/tests/ui/test_font.hpp"
#include "engine/ui/draw_list.hpp"
#include "engine/ui/ui_plugin.hpp"

namespace engine::ui {
namespace {

using ecs::Entity;

struct Blocks {};

using test_support::abs_box;

class Ui : public ::testing::Test {
protected:
    Ui() {
        app.add_plugin(UiPlugin{test_support::dejavu_path()});
        app.world().resource_mut<UiViewport>().size = {400, 300};
    }
    ecs::World& w() { return app.world(); }

    Entity spawn(Node n, std::optional<Entity> parent = std::nullopt) {
        Entity e = w().spawn(std::move(n), Interaction::None);
        if (parent) w().set_parent(e, *parent);
        return e;
    }
    // One frame with the pointer at `pos`; `down` is the left button's state during the frame.
    void frame(std::optional<glm::vec2> pos, bool down = false) {
        UiPointer& p = w().resource_mut<UiPointer>();
        p.left_just_pressed = down && !p.left_held;
        p.left_just_released = !down && p.left_held;
        p.left_held = down;
        p.position = pos;
        app.update();
    }
    // The left button goes down and up again within one frame.
    void tap(glm::vec2 pos) {
        UiPointer& p = w().resource_mut<UiPointer>();
        p.left_just_pressed = p.left_just_released = true;
        p.left_held = false;
        p.position = pos;
        app.update();
    }
    // One frame with the pointer as it is, so that layout catches up with what the test changed.
    void settle() {
        const UiPointer p = w().resource<UiPointer>();
        frame(p.position, p.left_held);
    }
    Interaction state(Entity e) { return *w().get<Interaction>(e); }

    ecs::App app;
};

TEST_F(Ui, HoverFollowsThePointer) {
    Entity b = spawn(abs_box(10, 10, 100, 40));
    frame(glm::vec2(50, 30));
    EXPECT_EQ(state(b), Interaction::None);  // not laid out yet when the pointer was judged
    frame(glm::vec2(50, 30));
    EXPECT_EQ(state(b), Interaction::Hovered);
    frame(glm::vec2(150, 30));
    EXPECT_EQ(state(b), Interaction::None);
    frame(std::nullopt);
    EXPECT_EQ(state(b), Interaction::None);
    // The right and bottom edges are outside.
    frame(glm::vec2(110, 30));
    EXPECT_EQ(state(b), Interaction::None);
}

TEST_F(Ui, PressLastsUntilReleaseEvenOffTheNode) {
    Entity b = spawn(abs_box(10, 10, 100, 40));
    frame(glm::vec2(50, 30));
    frame(glm::vec2(50, 30), true);
    EXPECT_EQ(state(b), Interaction::Pressed);
    frame(glm::vec2(300, 200), true);
    EXPECT_EQ(state(b), Interaction::Pressed);
    frame(glm::vec2(300, 200), false);
    EXPECT_EQ(state(b), Interaction::None);
    // Pressing off the node and moving onto it while held does not press it.
    frame(glm::vec2(300, 200), true);
    frame(glm::vec2(50, 30), true);
    EXPECT_EQ(state(b), Interaction::Hovered);
    // Released over the node: hovered again.
    frame(glm::vec2(50, 30), false);
    frame(glm::vec2(50, 30), true);
    frame(glm::vec2(50, 30), false);
    EXPECT_EQ(state(b), Interaction::Hovered);
}

TEST_F(Ui, NestedNodesShareHoverAndPress) {
    Entity panel = spawn(abs_box(0, 0, 200, 200));
    Node inner;
    inner.width = px(50);
    inner.height = px(50);
    Entity slot = spawn(inner, panel);
    Entity plain = w().spawn(Node{});  // no Interaction: not hit-tested, does not block
    w().set_parent(plain, slot);
    settle();
    frame(glm::vec2(10, 10));
    EXPECT_EQ(state(slot), Interaction::Hovered);
    EXPECT_EQ(state(panel), Interaction::Hovered);
    frame(glm::vec2(10, 10), true);
    EXPECT_EQ(state(slot), Interaction::Pressed);
    EXPECT_EQ(state(panel), Interaction::Pressed);
    frame(glm::vec2(100, 100), false);
    EXPECT_EQ(state(slot), Interaction::None);
    EXPECT_EQ(state(panel), Interaction::Hovered);
}

TEST_F(Ui, TopmostOfOverlappingNodesWins) {
    Entity root = w().spawn(abs_box(0, 0, 400, 300));
    Entity a = spawn(abs_box(0, 0, 100, 100), root);
    Entity b = spawn(abs_box(50, 50, 100, 100), root);
    settle();
    frame(glm::vec2(75, 75));
    EXPECT_EQ(state(a), Interaction::None);
    EXPECT_EQ(state(b), Interaction::Hovered);
    // A higher ZIndex puts the earlier sibling on top.
    w().insert(a, ZIndex{1});
    settle();
    frame(glm::vec2(75, 75));
    EXPECT_EQ(state(a), Interaction::Hovered);
    EXPECT_EQ(state(b), Interaction::None);
    EXPECT_GT(w().get<ComputedNode>(a)->stack_index, w().get<ComputedNode>(b)->stack_index);
}

TEST_F(Ui, SpawnedUnderAHeldButtonIsNotPressed) {
    frame(glm::vec2(50, 30), true);
    Entity b = spawn(abs_box(10, 10, 100, 40));
    settle();
    frame(glm::vec2(50, 30), true);
    EXPECT_EQ(state(b), Interaction::Hovered);
    frame(glm::vec2(50, 30), true);
    EXPECT_EQ(state(b), Interaction::Hovered);
    frame(glm::vec2(50, 30), false);
    frame(glm::vec2(50, 30), true);
    EXPECT_EQ(state(b), Interaction::Pressed);
}

// Update systems (the HUD, world picking) see this frame's pointer: a click made as the pointer reaches
// a button already counts as over the UI, and a press and release within one frame is a press in that
// frame, not one in the next frame after the release.
TEST_F(Ui, UpdateSystemsSeeThisFramesPointer) {
    Entity b = spawn(abs_box(10, 10, 100, 40));
    w().insert(b, Blocks{});
    struct Seen {
        Interaction state;
        bool over;
        bool pressed_now;  // Changed to Pressed as this system saw it
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    app.add_systems(ecs::Update, ecs::system("watch", [&](ecs::World& w) {
                        bool pressed_now = false;
                        for (auto [e, i] : w.query<const Interaction&>(ecs::Changed<Interaction>{}))
                            pressed_now |= e == b && i == Interaction::Pressed;
                        seen.push_back({*w.get<Interaction>(b), pointer_over<Blocks>(w), pressed_now});
                    }));
    frame(glm::vec2(300, 200));
    frame(glm::vec2(300, 200));
    frame(glm::vec2(50, 30), true);  // arrives and presses in one frame
    EXPECT_EQ(seen.back(), (Seen{Interaction::Pressed, true, true}));
    frame(glm::vec2(50, 30));
    EXPECT_EQ(seen.back(), (Seen{Interaction::Hovered, true, false}));
    tap(glm::vec2(50, 30));
    EXPECT_EQ(seen.back(), (Seen{Interaction::Pressed, true, true}));
    frame(glm::vec2(50, 30));
    EXPECT_EQ(seen.back(), (Seen{Interaction::Hovered, true, false}));
    frame(glm::vec2(300, 200));
    EXPECT_EQ(seen.back(), (Seen{Interaction::None, false, false}));
}

// Top-level roots stack in spawn order, also when a later root reuses an earlier root's id: the later
// one is drawn on top and takes the pointer.
TEST_F(Ui, LaterSpawnedRootIsOnTopThoughItReusesAnId) {
    const Color old_color = Color::srgb(1, 0, 0), new_color = Color::srgb(0, 0, 1);
    Entity gone = w().spawn(abs_box(200, 200, 10, 10));
    Entity older = w().spawn(abs_box(0, 0, 100, 100), BackgroundColor{old_color}, Interaction::None);
    settle();
    w().despawn(gone);
    Entity newer = w().spawn(abs_box(0, 0, 100, 100), BackgroundColor{new_color}, Interaction::None);
    ASSERT_LT(newer.index, older.index);
    settle();
    frame(glm::vec2(50, 50));
    EXPECT_EQ(state(newer), Interaction::Hovered);
    EXPECT_EQ(state(older), Interaction::None);
    const auto& prims = w().resource<UiDrawList>().primitives;
    auto at = [&](Color c) {
        return std::find_if(prims.begin(), prims.end(), [&](const UiPrimitive& p) { return p.color == c; });
    };
    ASSERT_NE(at(old_color), prims.end());
    ASSERT_NE(at(new_color), prims.end());
    EXPECT_LT(at(old_color), at(new_color));
}

TEST_F(Ui, OverlayRootBlocksWhatLiesBeneath) {
    // The overlay is spawned first, so only its global z-index puts it above the HUD.
    Node full;
    full.width = percent(100);
    full.height = percent(100);
    Entity overlay = w().spawn(full, Interaction::None, GlobalZIndex{10});
    Entity hud = w().spawn(abs_box(0, 0, 400, 300));
    Entity button = spawn(abs_box(10, 10, 100, 40), hud);
    w().insert(button, Blocks{});
    settle();
    frame(glm::vec2(50, 30), true);
    EXPECT_EQ(state(button), Interaction::None);
    EXPECT_EQ(state(overlay), Interaction::Pressed);
    EXPECT_FALSE(pointer_over<Blocks>(w()));
    EXPECT_TRUE(pointer_over<Interaction>(w()));
    // Gone overlay: the button takes the pointer again in the same frame, though the overlay was laid
    // out last, and it counts as over a blocking node.
    w().despawn(overlay);
    frame(glm::vec2(50, 30), false);
    EXPECT_EQ(state(button), Interaction::Hovered);
    EXPECT_TRUE(pointer_over<Blocks>(w()));
}

TEST_F(Ui, HiddenNotPickableAndClippedNodesAreSkipped) {
    Entity under = spawn(abs_box(0, 0, 100, 100));
    Entity top = spawn(abs_box(0, 0, 100, 100));
    struct Case {
        const char* name;
        void (*apply)(ecs::World&, Entity);
    };
    const Case cases[] = {
        {"hidden", [](ecs::World& w, Entity e) { w.insert(e, ecs::Visibility::Hidden); }},
        {"not pickable", [](ecs::World& w, Entity e) { w.insert(e, NotPickable{}); }},
        {"display none",
         [](ecs::World& w, Entity e) {
             Node n = *w.get<Node>(e);
             n.display = Display::None;
             w.insert(e, n);
         }},
    };
    for (const Case& c : cases) {
        w().insert(top, abs_box(0, 0, 100, 100), ecs::Visibility::Inherited);
        w().remove<NotPickable>(top);
        settle();
        frame(glm::vec2(50, 50));
        ASSERT_EQ(state(top), Interaction::Hovered) << c.name;
        ASSERT_EQ(state(under), Interaction::None) << c.name;
        c.apply(w(), top);
        settle();
        frame(glm::vec2(50, 50));
        EXPECT_EQ(state(top), Interaction::None) << c.name;
        EXPECT_EQ(state(under), Interaction::Hovered) << c.name;
    }
    // A hidden parent hides its children; a child scrolled out of its clipping parent is not under the
    // pointer either.
    Node list = abs_box(200, 0, 100, 100);
    list.flex_direction = FlexDirection::Column;
    list.overflow = {OverflowAxis::Clip, OverflowAxis::Scroll};
    Entity scroller = w().spawn(list, ScrollPosition{{0, 60}});
    Node row;
    row.height = px(80);
    row.flex_shrink = 0;
    Entity first = spawn(row, scroller);
    Entity second = spawn(row, scroller);
    settle();
    frame(glm::vec2(250, 10));  // over the second row's top
    EXPECT_EQ(state(first), Interaction::Hovered);
    frame(glm::vec2(250, 30));
    EXPECT_EQ(state(second), Interaction::Hovered);
    frame(glm::vec2(250, 110));  // below the list: the second row continues there but is clipped
    EXPECT_EQ(state(second), Interaction::None);
    w().insert(scroller, ecs::Visibility::Hidden);
    settle();
    frame(glm::vec2(250, 30));
    EXPECT_EQ(state(second), Interaction::None);
}

TEST_F(Ui, RelativeCursorPositionAndScrollWriteBack) {
    Node n = abs_box(100, 100, 200, 100);
    n.overflow = Overflow::clip();
    n.overflow.y = OverflowAxis::Scroll;
    n.flex_direction = FlexDirection::Column;
    Entity e = w().spawn(n, RelativeCursorPosition{}, ScrollPosition{{0, 1000}});
    Node child;
    child.height = px(250);
    child.flex_shrink = 0;
    Entity c = w().spawn(child);
    w().set_parent(c, e);
    settle();
    frame(glm::vec2(150, 125));
    const auto* rel = w().get<RelativeCursorPosition>(e);
    ASSERT_TRUE(rel->normalized.has_value());
    EXPECT_EQ(*rel->normalized, glm::vec2(0.25f, 0.25f));
    EXPECT_TRUE(rel->cursor_over);
    frame(glm::vec2(10, 10));
    EXPECT_FALSE(w().get<RelativeCursorPosition>(e)->cursor_over);
    // Scrolled past the end: clamped to content - view, and written back.
    EXPECT_EQ(w().get<ScrollPosition>(e)->offset, glm::vec2(0, 150));
    EXPECT_EQ(w().get<ComputedNode>(c)->rect.min.y, -50.0f);
    EXPECT_EQ(w().get<ComputedNode>(e)->content_size, glm::vec2(200, 250));
}

TEST_F(Ui, TextNodesAreMeasuredAndNotReshapedWhenUnchanged) {
    Node col = abs_box(0, 0, 120, 200);
    col.flex_direction = FlexDirection::Column;
    col.align_items = AlignItems::Start;
    Entity root = w().spawn(col);
    Entity label = w().spawn(Node{}, Text{"Join Server", 22});
    Entity wrapped = w().spawn(Node{}, Text{"Create New Character Now", 22});
    w().set_parent(label, root);
    w().set_parent(wrapped, root);
    frame(std::nullopt);
    const ComputedNode* l = w().get<ComputedNode>(label);
    const ComputedNode* wr = w().get<ComputedNode>(wrapped);
    const ComputedText* lt = w().get<ComputedText>(label);
    ASSERT_TRUE(l && wr && lt);
    EXPECT_EQ(lt->layout.lines, 1u);
    EXPECT_EQ(l->size().x, std::round(lt->layout.size.x));
    EXPECT_EQ(l->size().y, std::round(lt->layout.size.y));
    EXPECT_GT(w().get<ComputedText>(wrapped)->layout.lines, 1u);
    EXPECT_LE(wr->size().x, 120.0f);
    EXPECT_EQ(wr->rect.min.y, l->rect.max.y);

    const UiFont& font = w().resource<UiFont>();
    const auto shapes = font.shapes->shape_count();
    for (int i = 0; i < 3; ++i)
        frame(std::nullopt);
    EXPECT_EQ(font.shapes->shape_count(), shapes);
    w().get_mut<Text>(label).mut().text = "Quit Game";
    frame(std::nullopt);
    EXPECT_EQ(font.shapes->shape_count(), shapes + 1);
}

TEST(UiFontLoad, MissingFontDisablesTextWithAReason) {
    ecs::App app;
    app.add_plugin(UiPlugin{"/nonexistent.ttf"});
    Entity t = app.world().spawn(Node{}, Text{"hello", 16});
    app.update();
    EXPECT_EQ(app.world().resource<UiFont>().error, "cannot read the font file \"/nonexistent.ttf\"");
    EXPECT_EQ(app.world().get<ComputedNode>(t)->size(), glm::vec2(0, 0));
}

}  // namespace
}  // namespace engine::ui

namespace engine::ui {
namespace {

TEST(UiPlatformInput, WindowCursorAndLeftButtonDriveInteraction) {
    ecs::App app;
    app.add_plugin(platform::InputPlugin{});
    app.add_plugin(UiPlugin{""});
    platform::Window window;
    window.resolution = {400, 300, 1};
    window.cursor = glm::vec2(20, 20);
    app.world().spawn(window, platform::PrimaryWindow{});
    Entity b = app.world().spawn(abs_box(0, 0, 50, 50), Interaction::None);
    app.update();
    app.update();
    EXPECT_EQ(app.world().resource<UiViewport>().size, glm::vec2(400, 300));
    EXPECT_EQ(*app.world().get<Interaction>(b), Interaction::Hovered);
    app.world().write_message(
        platform::MouseButtonInput{platform::MouseButton::Right, platform::ButtonState::Pressed});
    app.update();
    EXPECT_EQ(*app.world().get<Interaction>(b), Interaction::Hovered);  // the right button changes nothing
    app.world().write_message(
        platform::MouseButtonInput{platform::MouseButton::Left, platform::ButtonState::Pressed});
    app.update();
    EXPECT_EQ(*app.world().get<Interaction>(b), Interaction::Pressed);
}

}  // namespace
}  // namespace engine::ui
