#pragma once
// The UI vocabulary of the client: the node presets that the menu screens and the HUD share, and the
// helpers that keep texts, visibility and whole nodes in step with the game's state. Colours come from
// `palette`; the shapes are constexpr values, so tables of them (a window's title, width and default
// place, say) can be constexpr too.
//
//   const build::Parent root = build::screen(world.commands());
//   build::title(root, "Login", 48);
//   build::text_field(root, {.placeholder = "password", .max_len = 32, .mode = TextFieldMode::Password},
//                     PasswordField{});
//   build::action_button(root, build::kMenuButton, "Back", MenuAction::Back);
//
// Every builder adds its node as the parent's next child and returns it; components given after the
// builder's own arguments (markers, an action) go onto that node.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "client/src/ui/widgets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/style.hpp"

namespace client::build {

using widgets::Parent;

// The size and colour of a text.
struct TextStyle {
    float size = 18;
    engine::ui::Color color = palette::kText;
};
inline constexpr TextStyle kBody{18, palette::kText};
// The line under a screen's title (the slot count).
inline constexpr TextStyle kSubtitle{15, palette::text_alpha(0.75f)};
inline constexpr TextStyle kNotice{16, palette::kNotice};

// A button's box and the size of its label.
struct ButtonShape {
    float width = 240;
    float height = 64;
    float font_size = 22;
};
// The main buttons of the menu screens.
inline constexpr ButtonShape kMenuButton{240, 64, 22};
// A row of buttons under a list.
inline constexpr ButtonShape kBarButton{170, 48, 18};
// One of a few choices side by side.
inline constexpr ButtonShape kChoiceButton{130, 44, 18};

// A framed box: panel background, frame-coloured border.
struct PanelShape {
    float width = 0;
    float height = 0;
    float padding = 4;
    float border = 1;
};

// A text field's settings; `text` is its value at spawn.
struct FieldSpec {
    std::string placeholder;
    size_t max_len = 0;
    TextFieldMode mode = TextFieldMode::Plain;
    std::string text;
};

// Containers: a row or column whose children are `gap` px apart.
constexpr engine::ui::Node row(float gap, engine::ui::AlignItems align = engine::ui::AlignItems::Stretch) {
    return {.flex_direction = engine::ui::FlexDirection::Row,
            .align_items = align,
            .row_gap = engine::ui::px(gap),
            .column_gap = engine::ui::px(gap)};
}
constexpr engine::ui::Node column(float gap) {
    return {.flex_direction = engine::ui::FlexDirection::Column,
            .row_gap = engine::ui::px(gap),
            .column_gap = engine::ui::px(gap)};
}

// The root of a menu screen (see widgets::spawn_screen_root), ready to build on.
inline Parent screen(engine::ecs::Commands& commands) {
    return {commands, widgets::spawn_screen_root(commands)};
}

template <class... X>
engine::ecs::Entity label(Parent parent, std::string text, TextStyle style, X&&... extra) {
    return parent.spawn_child(
        engine::ui::Node{},
        engine::ui::Text{.text = std::move(text), .font_size = style.size, .color = style.color},
        std::forward<X>(extra)...);
}

// A screen's title: `size` px with a 20 px gap below.
inline void title(Parent parent, std::string text, float size) {
    engine::ui::Node node;
    node.margin.bottom = engine::ui::px(20);
    parent.spawn_child(node,
                       engine::ui::Text{.text = std::move(text), .font_size = size, .color = palette::kText});
}

// A rounded button with its centred label. It reacts to the pointer but keeps its colour; a class
// button or a list row colours itself.
template <class... X>
engine::ecs::Entity button(Parent parent, ButtonShape shape, std::string text, X&&... extra) {
    namespace ui = engine::ui;
    const engine::ecs::Entity b =
        parent.spawn_child(ui::Node{.width = ui::px(shape.width),
                                    .height = ui::px(shape.height),
                                    .justify_content = ui::JustifyContent::Center,
                                    .align_items = ui::AlignItems::Center},
                           ui::BorderRadius::all(6), ui::BackgroundColor{palette::kButton},
                           ui::Interaction::None, std::forward<X>(extra)...);
    label(parent.at(b), std::move(text), {shape.font_size, palette::kText});
    return b;
}

// A button that carries `action` and takes the hover colours of menu buttons. The action is read by
// whoever handles that action type (screens::actions for MenuAction).
template <class Action, class... X>
engine::ecs::Entity action_button(Parent parent, ButtonShape shape, std::string text, Action action,
                                  X&&... extra) {
    return button(parent, shape, std::move(text), MenuButton{}, std::move(action), std::forward<X>(extra)...);
}

template <class... X>
engine::ecs::Entity panel(Parent parent, PanelShape shape, X&&... extra) {
    namespace ui = engine::ui;
    return parent.spawn_child(ui::Node{.width = ui::px(shape.width),
                                       .height = ui::px(shape.height),
                                       .padding = ui::UiRect::all(ui::px(shape.padding)),
                                       .border = ui::UiRect::all(ui::px(shape.border))},
                              ui::BorderColor{palette::kFrame}, ui::BackgroundColor{palette::kPanel},
                              std::forward<X>(extra)...);
}

// A framed square `size` px wide holding one picture (an item icon, the character preview). Returns the
// image node, which carries `extra`; set its ImageNode to show something.
template <class... X>
engine::ecs::Entity icon_slot(Parent parent, float size, X&&... extra) {
    namespace ui = engine::ui;
    const engine::ecs::Entity frame = panel(parent, {.width = size, .height = size});
    return parent.at(frame).spawn_child(ui::Node{.width = ui::percent(100), .height = ui::percent(100)},
                                        ui::ImageNode{}, std::forward<X>(extra)...);
}

// A 20 px box with a dot that is shown while checked. Returns the box; the dot carries `dot_extra`, so a
// marker there lets set_shown follow the checked state.
template <class... X>
engine::ecs::Entity check_box(Parent parent, bool checked, X&&... dot_extra) {
    namespace ui = engine::ui;
    const engine::ecs::Entity box =
        parent.spawn_child(ui::Node{.width = ui::px(20),
                                    .height = ui::px(20),
                                    .border = ui::UiRect::all(ui::px(2)),
                                    .justify_content = ui::JustifyContent::Center,
                                    .align_items = ui::AlignItems::Center},
                           ui::BorderColor{palette::kFrame}, ui::BackgroundColor{palette::kPanel});
    parent.at(box).spawn_child(ui::Node{.display = checked ? ui::Display::Flex : ui::Display::None,
                                        .width = ui::px(10),
                                        .height = ui::px(10)},
                               ui::BackgroundColor{palette::kText}, std::forward<X>(dot_extra)...);
    return box;
}

// A small menu button holding a check box and its text; pressing it sends `action`. The dot carries
// `dot_marker`.
template <class Action, class DotMarker>
engine::ecs::Entity check_button(Parent parent, std::string text, bool checked, Action action,
                                 DotMarker dot_marker) {
    namespace ui = engine::ui;
    engine::ui::Node node = row(10, ui::AlignItems::Center);
    node.padding = ui::UiRect::all(ui::px(4));
    const engine::ecs::Entity b =
        parent.spawn_child(node, ui::BorderRadius::all(4), ui::BackgroundColor{palette::kButton},
                           ui::Interaction::None, MenuButton{}, std::move(action));
    check_box(parent.at(b), checked, std::move(dot_marker));
    label(parent.at(b), std::move(text), {16, palette::text_alpha(0.8f)});
    return b;
}

// A 300 × 40 text field with its label child; the text-field system edits it and keeps the label
// showing its value, mask or placeholder.
template <class... X>
engine::ecs::Entity text_field(Parent parent, FieldSpec spec, X&&... extra) {
    namespace ui = engine::ui;
    std::string placeholder = spec.placeholder;
    const engine::ecs::Entity field =
        parent.spawn_child(ui::Node{.width = ui::px(300),
                                    .height = ui::px(40),
                                    .padding = ui::UiRect::horizontal(ui::px(10)),
                                    .border = ui::UiRect::all(ui::px(2)),
                                    .flex_direction = ui::FlexDirection::Row,
                                    .justify_content = ui::JustifyContent::Start,
                                    .align_items = ui::AlignItems::Center},
                           ui::BorderRadius::all(4), ui::BackgroundColor{palette::kPanel},
                           ui::BorderColor{ui::Color::transparent()}, ui::Interaction::None,
                           TextField{.text = std::move(spec.text),
                                     .placeholder = std::move(spec.placeholder),
                                     .max_len = spec.max_len,
                                     .mode = spec.mode},
                           std::forward<X>(extra)...);
    label(parent.at(field), std::move(placeholder), {18, palette::kPlaceholder}, TextFieldLabel{});
    return field;
}

// A text on the left of a field, as in a dialog's form. Returns the field.
template <class... X>
engine::ecs::Entity text_field_row(Parent parent, std::string text, FieldSpec spec, X&&... extra) {
    const engine::ecs::Entity r = parent.spawn_child(row(10, engine::ui::AlignItems::Center));
    label(parent.at(r), std::move(text), kBody);
    return text_field(parent.at(r), std::move(spec), std::forward<X>(extra)...);
}

// The copy icon of the developer tools' copy buttons: two overlapping outlined squares, 14 px.
inline void copy_icon(Parent parent) {
    namespace ui = engine::ui;
    const Parent icon = parent.at(parent.spawn_child(ui::Node{.width = ui::px(14), .height = ui::px(14)}));
    for (float at : {0.0f, 4.0f})
        icon.spawn_child(ui::Node{.position_type = ui::PositionType::Absolute,
                                  .left = ui::px(at),
                                  .top = ui::px(at),
                                  .width = ui::px(9),
                                  .height = ui::px(9),
                                  .border = ui::UiRect::all(ui::px(1))},
                         ui::BorderColor{palette::kText});
}

// Every text with marker M shows `want`; a text is written only when it differs.
template <class M>
void set_text(engine::ecs::World& world, std::string_view want) {
    for (auto [e, text] : world.query<engine::ui::Text&>(engine::ecs::With<M>{}))
        if (text->text != want) text.mut().text = std::string(want);
}

// Every node with marker M is shown, or hidden taking no space.
template <class M>
void set_shown(engine::ecs::World& world, bool shown) {
    const engine::ui::Display want = shown ? engine::ui::Display::Flex : engine::ui::Display::None;
    for (auto [e, node] : world.query<engine::ui::Node&>(engine::ecs::With<M>{}))
        if (node->display != want) node.mut().display = want;
}

// The one node with marker M; nothing when there is none or there are several.
template <class M>
std::optional<engine::ecs::Entity> node(engine::ecs::World& world) {
    if (const auto found = world.query<const M&>().single()) return std::get<0>(*found);
    return std::nullopt;
}

// The components M of the nodes pressed this frame.
template <class M>
std::vector<M> pressed(engine::ecs::World& world) {
    std::vector<M> out;
    for (auto [e, interaction, m] : world.query<const engine::ui::Interaction&, const M&>(
             engine::ecs::Changed<engine::ui::Interaction>{}))
        if (interaction == engine::ui::Interaction::Pressed) out.push_back(m);
    return out;
}

// The value of the first field with marker M; empty without one.
template <class M>
std::string field_text(engine::ecs::World& world) {
    for (auto [e, field] : world.query<const TextField&>(engine::ecs::With<M>{}))
        return field.text;
    return {};
}

enum class Reconciled : uint8_t { Unchanged, Spawned, Despawned };

// Keeps a node in step with a condition: while `want` holds and no node with component M matches,
// `spawn(commands)` builds one (it must put M on its root); once `want` stops, every matching node is
// despawned with its descendants. Otherwise nothing happens, so an open node is never rebuilt. Call it
// every frame; a node spawned now is seen from the next system on.
template <class M, class Match, class Spawn>
Reconciled reconcile(engine::ecs::World& world, bool want, Match&& match, Spawn&& spawn) {
    std::vector<engine::ecs::Entity> have;
    for (auto [e, m] : world.query<const M&>())
        if (match(m)) have.push_back(e);
    auto& commands = world.commands();
    if (want && have.empty()) {
        spawn(commands);
        return Reconciled::Spawned;
    }
    if (!want && !have.empty()) {
        for (engine::ecs::Entity e : have)
            commands.despawn(e);
        return Reconciled::Despawned;
    }
    return Reconciled::Unchanged;
}

// The same for the only node with marker M.
template <class M, class Spawn>
Reconciled reconcile(engine::ecs::World& world, bool want, Spawn&& spawn) {
    return reconcile<M>(
        world, want, [](const M&) { return true; }, std::forward<Spawn>(spawn));
}

}  // namespace client::build
