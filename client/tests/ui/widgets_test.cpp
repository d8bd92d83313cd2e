// Text fields, menu buttons and the HUD's keyboard capture in the headless app, driven by input messages.
#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "client/src/ui/build.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/world/mod.hpp"
#include "client/tests/screens_driver.hpp"

namespace {
using namespace client;
using client::test::ScreensFixture;
namespace designed = client::test::designed;
using engine::ecs::Entity;
using engine::platform::LogicalKey;
using engine::platform::NamedKey;
namespace ui = engine::ui;
namespace platform = engine::platform;

// Spawns text fields, buttons and small dialogs on a bare root, sends them pointer and key
// messages, and compares the components that result. Keys reach a field through TextFocus, which a
// left click sets or clears, and the field's label is drawn from its text, mode and focus. Spawns
// and removals are queued as commands, so the tests step the app between a change and its check.
// The last tests cover the build helpers, which find their nodes by component.
constexpr ui::Color kPlaceholderColor = ui::Color::srgba(0.95f, 0.95f, 0.95f, 0.4f);

// Fields spawned on a bare root while in the game, where no menu screen is around.
class Widgets : public ScreensFixture {
protected:
    // The base fixture comes first, since go_to and world() need its app. The root is a centred
    // column, so what is spawned under it stacks without overlap and a click lands on one widget.
    void SetUp() override {
        ScreensFixture::SetUp();
        go_to(AppState::Game);
        auto& cmd = world().commands();
        root_ = cmd.spawn(ui::Node{.width = ui::percent(100),
                                   .height = ui::percent(100),
                                   .flex_direction = ui::FlexDirection::Column,
                                   .align_items = ui::AlignItems::Center,
                                   .row_gap = ui::px(14)});
    }
    // The entity id is known at once, but the field exists only after the step. A starting text
    // replaces the whole TextField, so placeholder, limit and mode are given again; it does not
    // pass through the key handling that filters and limits typed text.
    Entity field(TextFieldMode mode, size_t max_len = 24, std::string text = {}) {
        auto& cmd = world().commands();
        Entity e = widgets::spawn_text_field({cmd, root_}, "placeholder", max_len, mode);
        if (!text.empty()) cmd.entity(e).insert(TextField{text, "placeholder", max_len, mode});
        step();
        return e;
    }
    Entity label(Entity field) {
        for (Entity c : world().children(field))
            if (world().has<TextFieldLabel>(c)) return c;
        ADD_FAILURE() << "field without label";
        return {};
    }
    const ui::Text& label_text(Entity f) { return *world().get<ui::Text>(label(f)); }
    ui::Color border(Entity f) { return world().get<ui::BorderColor>(f)->color; }
    void keys(const std::vector<LogicalKey>& ks) {
        for (const auto& k : ks)
            world().write_message(
                platform::KeyboardInput{.logical_key = k, .state = platform::ButtonState::Pressed});
        step();
    }
    bool captured() { return world().resource<KeyboardCaptured>().value; }
    // Keys that arrive within the next frame, as the window's event pump writes them (at its start),
    // together with what else is queued for that frame.
    void keys_in_next_frame(std::vector<LogicalKey> ks) {
        // The system is added once and stays for the rest of the test; later calls only refill
        // pumped_, which it empties after sending so that each key arrives once.
        if (!pump_added_) {
            pump_added_ = true;
            app_->add_systems(engine::ecs::First, [this](engine::ecs::World& w) {
                for (auto& k : pumped_)
                    w.write_message(
                        platform::KeyboardInput{.logical_key = k, .state = platform::ButtonState::Pressed});
                pumped_.clear();
            });
        }
        pumped_ = std::move(ks);
        step();
    }

    Entity root_;
    std::vector<LogicalKey> pumped_;
    bool pump_added_ = false;
};

// Takes a string, not a char, because a key can carry a multi-byte character such as € or several
// characters at once, like "xy" in the editing table.
LogicalKey ch(std::string c) {
    return LogicalKey::character_key(std::move(c));
}
LogicalKey named(NamedKey k) {
    return LogicalKey::named_key(k);
}

// Each case gets a new field, a click for the focus and all its keys in one frame, then compares
// the stored text and the drawn label separately. For a password they differ by more than the
// caret: "é1" is three bytes in UTF-8 but two characters, so the label is two stars and the caret.
// The € case ends with 26 bytes under a limit of 24, so the limit must not be tested against the
// byte length after insertion.
TEST_F(Widgets, EditingTable) {
    // One below the limit of 24 used with it: of "xy" the x still fits and the y is dropped.
    const std::string twenty_three(23, 'a');
    struct Case {
        const char* what;
        TextFieldMode mode;
        size_t max_len;
        std::string start;
        std::vector<LogicalKey> keys;
        std::string want_text;
        std::string want_label;  // focused: with the caret
    };
    const Case cases[] = {
        {"typing in order", TextFieldMode::Plain, 24, "", {ch("a"), ch("b")}, "ab", "ab_"},
        {"backspace takes a whole 3-byte character",
         TextFieldMode::Plain,
         24,
         "a€",
         {named(NamedKey::Backspace)},
         "a",
         "a_"},
        {"backspace on empty", TextFieldMode::Plain, 24, "", {named(NamedKey::Backspace)}, "", "placeholder"},
        {"backspace twice over 2- and 4-byte",
         TextFieldMode::Plain,
         24,
         "xé😀",
         {named(NamedKey::Backspace), named(NamedKey::Backspace)},
         "x",
         "x_"},
        {"address keeps its characters",
         TextFieldMode::Address,
         64,
         "",
         {ch("a"), ch("Z"), ch("0"), ch("-"), ch("."), ch(":")},
         "aZ0-.:",
         "aZ0-.:_"},
        {"address drops others",
         TextFieldMode::Address,
         64,
         "h",
         {ch("/"), ch("_"), ch("@"), ch("é"), ch(" ")},
         "h",
         "h_"},
        {"limit checked per character",
         TextFieldMode::Plain,
         24,
         twenty_three,
         {ch("xy")},
         twenty_three + "x",
         twenty_three + "x_"},
        {"a long character still fits below the limit",
         TextFieldMode::Plain,
         24,
         twenty_three,
         {ch("€")},
         twenty_three + "€",
         twenty_three + "€_"},
        {"named keys type nothing",
         TextFieldMode::Plain,
         24,
         "ab",
         // (not Enter: in the game it opens the chat, which takes the focus)
         {named(NamedKey::Space), named(NamedKey::Tab), named(NamedKey::Delete), named(NamedKey::ArrowLeft),
          named(NamedKey::Escape)},
         "ab",
         "ab_"},
        {"password masks per character", TextFieldMode::Password, 32, "", {ch("é"), ch("1")}, "é1", "**_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Entity f = field(c.mode, c.max_len, c.start);
        click(f);
        keys(c.keys);
        EXPECT_EQ(world().get<TextField>(f)->text, c.want_text);
        EXPECT_EQ(label_text(f).text, c.want_label);
        world().commands().entity(f).despawn();
        step();
    }
}

// Follows the focus from a to b and checks what both fields show along the way. An empty focused
// field keeps its placeholder, so there the border is what shows the focus.
TEST_F(Widgets, PlaceholderCaretAndBorderFollowTheFocus) {
    const Entity a = field(TextFieldMode::Plain);
    const Entity b = field(TextFieldMode::Password);
    step();
    EXPECT_EQ(label_text(a).text, "placeholder");
    EXPECT_EQ(label_text(a).color, kPlaceholderColor);
    EXPECT_EQ(border(a), ui::Color::transparent());

    click(a);
    EXPECT_EQ(label_text(a).text, "placeholder") << "no caret on an empty field";
    EXPECT_EQ(border(a), designed::kFocusBorder);
    type("x");
    EXPECT_EQ(label_text(a).text, "x_");
    EXPECT_EQ(label_text(a).color, designed::kText);

    click(b);
    EXPECT_EQ(label_text(a).text, "x") << "the caret leaves with the focus";
    EXPECT_EQ(border(a), ui::Color::transparent());
    EXPECT_EQ(border(b), designed::kFocusBorder);
    type("pw");
    EXPECT_EQ(world().get<TextField>(a)->text, "x");
    EXPECT_EQ(label_text(b).text, "**_");
}

TEST_F(Widgets, LeftPressElsewhereDropsTheFocusRightPressDoesNot) {
    const Entity f = field(TextFieldMode::Plain);
    click(f);
    // Asserted first, since the checks below mean nothing unless the field had the focus to lose.
    ASSERT_EQ(world().resource<TextFocus>().entity, f);

    res<ui::UiPointer>().position = glm::vec2(5.0f, 5.0f);  // empty space
    mouse(platform::MouseButton::Right, platform::ButtonState::Pressed);
    step(2);
    EXPECT_EQ(world().resource<TextFocus>().entity, f);
    mouse(platform::MouseButton::Right, platform::ButtonState::Released);
    mouse(platform::MouseButton::Left, platform::ButtonState::Pressed);
    step();
    EXPECT_FALSE(world().resource<TextFocus>().entity);
    mouse(platform::MouseButton::Left, platform::ButtonState::Released);
    step();
    type("abc");
    EXPECT_EQ(world().get<TextField>(f)->text, "") << "no focus, no typing";
}

TEST_F(Widgets, KeysFollowTheFocusFromFieldToField) {
    const Entity a = field(TextFieldMode::Plain);
    const Entity b = field(TextFieldMode::Plain);
    // Typed while no field had the focus, frames before the click: never arrives.
    keys({ch("q")});
    step(2);
    click(a);
    type("x");
    EXPECT_EQ(world().get<TextField>(a)->text, "x");

    // A key typed in the frame of the click that moves the focus goes to the field clicked.
    point_at(b);
    // The press is queued before the frame and the key is written at its start, so both are there
    // when the later systems run. The focus has to move before the key is applied, or the y would
    // end up in a.
    mouse(platform::MouseButton::Left, platform::ButtonState::Pressed);
    keys_in_next_frame({ch("y")});
    mouse(platform::MouseButton::Left, platform::ButtonState::Released);
    step(2);
    EXPECT_EQ(world().resource<TextFocus>().entity, b);
    EXPECT_EQ(world().get<TextField>(a)->text, "x");
    EXPECT_EQ(world().get<TextField>(b)->text, "y");
    EXPECT_EQ(label_text(b).text, "y_");
    type("z");
    EXPECT_EQ(world().get<TextField>(b)->text, "yz");
}

// Drawing the label must not depend on the border: a query that demands BorderColor would skip
// this field, and its stars, caret and colour would stop following the input.
TEST_F(Widgets, AFieldWithoutBorderColourStillShowsItsText) {
    const Entity f = field(TextFieldMode::Password);
    world().commands().entity(f).remove<ui::BorderColor>();
    step();
    click(f);
    type("ab");
    EXPECT_EQ(label_text(f).text, "**_");
    EXPECT_EQ(label_text(f).color, designed::kText);
    res<TextFocus>().entity.reset();
    step();
    EXPECT_EQ(label_text(f).text, "**");
}

// On release the colour goes back to hovered, not plain, because the pointer is still over the
// button; moving away restores the plain one. Two frames pass before each colour is read.
TEST_F(Widgets, MenuButtonColoursFollowThePointer) {
    const Entity b = widgets::spawn_menu_button({world().commands(), root_}, "Button");
    world().commands().entity(b).insert(MenuButton{}, MenuAction::Back);
    step(2);
    EXPECT_EQ(background(b), designed::kButton);
    point_at(b);
    step(2);
    EXPECT_EQ(background(b), designed::kHovered);
    mouse(platform::MouseButton::Left, platform::ButtonState::Pressed);
    step(2);
    EXPECT_EQ(background(b), designed::kPressed);
    mouse(platform::MouseButton::Left, platform::ButtonState::Released);
    step(2);
    EXPECT_EQ(background(b), designed::kHovered);
    res<ui::UiPointer>().position = glm::vec2(1.0f, 1.0f);
    step(2);
    EXPECT_EQ(background(b), designed::kButton);
}

// Capture depends on which field has the focus. The dialog field captures by the focus alone; the
// one marked ChatBar needs chat_open as well.
TEST_F(Widgets, KeyboardCaptureInTheGame) {
    const Entity dialog_field = field(TextFieldMode::Password);
    const Entity chat = field(TextFieldMode::Plain);
    world().commands().entity(chat).insert(ChatBar{});
    step();
    EXPECT_FALSE(captured());

    click(dialog_field);
    EXPECT_TRUE(captured()) << "a focused field other than the chat bar";

    click(chat);
    EXPECT_FALSE(captured()) << "the chat bar captures only while the chat is open";
    res<HudFlags>().chat_open = true;
    step();
    EXPECT_TRUE(captured());
    res<HudFlags>().chat_open = false;

    click(dialog_field);
    // Despawned while focused and without a click that would move the focus, so the capture has to
    // end because the entity is gone.
    world().commands().entity(dialog_field).despawn();
    step(2);
    EXPECT_FALSE(captured()) << "a despawned field captures nothing";
}

// The two buttons differ just in BlocksClicks and their text, so UiHovered has to come from that
// component and not from a button being under the pointer.
TEST_F(Widgets, HoverOverClickBlockingNodes) {
    const Entity plain = widgets::spawn_menu_button({world().commands(), root_}, "Plain");
    const Entity blocking = widgets::spawn_menu_button({world().commands(), root_}, "Blocking");
    world().commands().entity(blocking).insert(BlocksClicks{});
    step(2);
    point_at(plain);
    step(2);
    EXPECT_FALSE(world().resource<UiHovered>().value);
    point_at(blocking);
    step(2);
    EXPECT_TRUE(world().resource<UiHovered>().value);
}

// A node kept in step with a flag, as the HUD's dialogs and windows are.
struct Dialog {
    // Tells dialogs apart in the test by key; the other test leaves it at 0.
    int kind = 0;
};

// Runs reconcile through a series of wanted states, one per frame, and checks the returned
// transition as well as the number of dialogs alive. It acts only where the flag differs from what
// exists: it calls the spawn function when a wanted dialog is missing, removes one no longer
// wanted, and otherwise does neither.
TEST_F(Widgets, ReconcileSpawnsWhenTheConditionStartsAndDespawnsWhenItStops) {
    using build::Reconciled;
    int spawns = 0;
    const auto frame = [&](bool want) {
        const Reconciled r = build::reconcile<Dialog>(world(), want, [&](engine::ecs::Commands& cmd) {
            ++spawns;
            const Entity d = cmd.entity(root_).spawn_child(ui::Node{}, Dialog{});
            build::label({cmd, d}, "inside", build::kBody);
        });
        // Applies the queued commands, so dialogs can be counted as soon as frame returns.
        step();
        return r;
    };
    const struct {
        bool want;
        Reconciled result;
        size_t dialogs;
    } frames[] = {
        {false, Reconciled::Unchanged, 0}, {true, Reconciled::Spawned, 1},
        {true, Reconciled::Unchanged, 1},  {true, Reconciled::Unchanged, 1},
        {false, Reconciled::Despawned, 0}, {false, Reconciled::Unchanged, 0},
        {true, Reconciled::Spawned, 1},
    };
    // The dialog seen in the previous frame. Comparing entities catches one that is despawned and
    // respawned within a frame, which a count of 1 would hide.
    std::optional<Entity> open;
    for (size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frame(frames[i].want), frames[i].result);
        EXPECT_EQ(all_with<Dialog>().size(), frames[i].dialogs);
        if (frames[i].result == Reconciled::Unchanged && frames[i].want) {
            EXPECT_EQ(one<Dialog>(), open) << "an open node is never rebuilt";
        }
        open = frames[i].dialogs ? std::optional(one<Dialog>()) : std::nullopt;
    }
    // The table turns from false to true twice, at entries 1 and 6, and the spawn function must
    // run just then.
    EXPECT_EQ(spawns, 2);
    frame(false);
    EXPECT_FALSE(shows("inside")) << "the node goes with its descendants";
}

// The predicate decides which dialogs count as the one being kept. Without it, an open kind 0
// would make the request for kind 1 look already met, and stopping kind 0 could take kind 1 with
// it.
TEST_F(Widgets, ReconcileByKeyLeavesTheOtherKindsAlone) {
    const auto frame = [&](int kind, bool want) {
        build::reconcile<Dialog>(
            world(), want, [&](const Dialog& d) { return d.kind == kind; },
            [&](engine::ecs::Commands& cmd) { cmd.entity(root_).spawn_child(ui::Node{}, Dialog{kind}); });
        step();
    };
    const auto kinds = [&] {
        std::vector<int> out;
        for (auto [e, d] : world().query<const Dialog&>())
            out.push_back(d.kind);
        std::sort(out.begin(), out.end());
        return out;
    };
    frame(0, true);
    frame(1, true);
    EXPECT_EQ(kinds(), (std::vector<int>{0, 1}));
    frame(1, true);
    frame(0, false);
    EXPECT_EQ(kinds(), (std::vector<int>{1}));
}

// Empty markers for the build helpers to find a node by; the last test puts Shown on the check
// button's dot and Other on the text field.
struct Shown {};
struct Other {};

// Both labels start as "old" and differ in their marker alone, so a helper that reached too far
// would change the wrong one. Visibility is read from ComputedNode after a step, once the frame
// has worked it out.
TEST_F(Widgets, SetTextAndSetShownReachOnlyTheirMarker) {
    auto& cmd = world().commands();
    const build::Parent root{cmd, root_};
    const Entity marked = build::label(root, "old", build::kBody, Shown{});
    const Entity other = build::label(root, "old", build::kBody, Other{});
    step();

    build::set_text<Shown>(world(), "new");
    build::set_shown<Other>(world(), false);
    step();
    EXPECT_EQ(label_of(marked), "new");
    EXPECT_EQ(label_of(other), "old");
    EXPECT_TRUE(world().get<ui::ComputedNode>(marked)->displayed);
    EXPECT_FALSE(world().get<ui::ComputedNode>(other)->displayed);

    // A hidden node still exists, so the same entity can be shown again.
    build::set_shown<Other>(world(), true);
    step();
    EXPECT_TRUE(world().get<ui::ComputedNode>(other)->displayed);
}

TEST_F(Widgets, CheckButtonAndFieldRowWork) {
    auto& cmd = world().commands();
    const build::Parent root{cmd, root_};
    // The marker passed here goes on the dot, not on the button that is returned, while
    // text_field_row puts its marker on the field it returns. With false the dot begins hidden.
    const Entity toggle = build::check_button(root, "Toggle", false, MenuAction::ToggleVsync, Shown{});
    const Entity field = build::text_field_row(root, "Name", {.placeholder = "name", .max_len = 8}, Other{});
    step(2);

    // The dot starts as given and follows set_shown; the button carries its action and hover colours.
    const Entity dot = one<Shown>();
    EXPECT_FALSE(world().get<ui::ComputedNode>(dot)->displayed);
    build::set_shown<Shown>(world(), true);
    step();
    EXPECT_TRUE(world().get<ui::ComputedNode>(dot)->displayed);
    EXPECT_EQ(*world().get<MenuAction>(toggle), MenuAction::ToggleVsync);
    point_at(toggle);
    step(2);
    EXPECT_EQ(background(toggle), designed::kHovered);

    // The row's text sits left of the field, which edits as any field does.
    EXPECT_EQ(one<Other>(), field);
    // Goes up from the field to its row, whose first child is the text.
    const Entity text = world().children(world().get<engine::ecs::Parent>(field)->get()).front();
    EXPECT_EQ(label_of(text), "Name");
    EXPECT_LT(world().get<ui::ComputedNode>(text)->rect.max.x,
              world().get<ui::ComputedNode>(field)->rect.min.x);
    click(field);
    type("abc");
    // The stored text has no caret; the label adds it because the field still has the focus.
    EXPECT_EQ(build::field_text<Other>(world()), "abc");
    EXPECT_EQ(label_text(field).text, "abc_");
}

}  // namespace
