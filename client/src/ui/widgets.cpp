/*
 * Builds the nodes that menu screens and dialogs share, and runs the client's text entry and
 * button colours. The spawn functions only queue commands, so what they return can be used as a
 * parent at once but holds components later. Text entry is one pass in a fixed order: pointer
 * presses settle TextFocus, typed keys go through apply_key into the focused field, and labels and
 * borders are then derived from the result. Swapping those steps would show a click or a key one
 * frame late.
 */
#include "client/src/ui/widgets.hpp"

#include <vector>

#include "client/src/ui/build.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/text/utf8.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/style.hpp"

namespace client::widgets {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
using engine::platform::ButtonInput;
using engine::platform::ButtonState;
using engine::platform::KeyboardInput;
using engine::platform::MouseButton;
using engine::platform::NamedKey;

namespace {

using palette::kPlaceholder;

// Splits UTF-8 text into its characters (code points), keeping malformed bytes as they are.
std::vector<std::string_view> characters(std::string_view text) {
    // The views point into `text`, so the caller must keep its bytes alive and unchanged while
    // using them.
    std::vector<std::string_view> out;
    for (size_t i = 0; i < text.size();) {
        // The loop moves on by this length alone, so it must be at least 1 even at a malformed
        // byte.
        const size_t n = engine::text::utf8::sequence_length(text, i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// A multi-byte character fails on its size before any range is tested, so only ASCII letters,
// digits and "-", "." and ":" pass; "_" and "/" do not.
bool is_address_char(std::string_view c) {
    if (c.size() != 1) return false;
    const char ch = c[0];
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
           ch == '.' || ch == ':';
}

void pop_character(std::string& text) {
    // Cuts from the start of the last character to the end: a two-byte "é" goes in one press
    // instead of leaving half a sequence behind.
    text.erase(engine::text::utf8::previous(text, text.size()));
}

}  // namespace

ecs::Entity spawn_screen_root(ecs::Commands& commands) {
    // MenuRoot is the marker despawn_menu searches for; a root without it would outlive its
    // screen.
    return commands.spawn(ui::Node{.width = ui::percent(100),
                                   .height = ui::percent(100),
                                   .flex_direction = ui::FlexDirection::Column,
                                   .justify_content = ui::JustifyContent::Center,
                                   .align_items = ui::AlignItems::Center,
                                   .row_gap = ui::px(14),
                                   .column_gap = ui::px(14)},
                          ui::BackgroundColor{palette::kScreenBackground}, MenuRoot{});
}

void spawn_title(Parent parent, std::string text, float size) {
    build::title(parent, std::move(text), size);
}

ecs::Entity spawn_menu_button(Parent parent, std::string label) {
    // Until the caller adds MenuButton, button_hover_system passes this node by and its background
    // stays as built.
    return build::button(parent, build::kMenuButton, std::move(label));
}

ecs::Entity spawn_text_field(Parent parent, std::string placeholder, size_t max_len, TextFieldMode mode) {
    return build::text_field(parent,
                             {.placeholder = std::move(placeholder), .max_len = max_len, .mode = mode});
}

ecs::Entity spawn_text(Parent parent, std::string text, float size, ui::Color color) {
    return build::label(parent, std::move(text), {size, color});
}

void apply_key(TextField& field, const engine::platform::LogicalKey& key) {
    if (key.is(NamedKey::Backspace)) {
        pop_character(field.text);
        return;
    }
    // In a field that takes no spaces the key falls through to the next test, which drops it as a
    // named key.
    if (key.is(NamedKey::Space) && field.spaces) {
        if (field.text.size() < field.max_len) field.text += ' ';
        return;
    }
    if (!key.is_character()) return;  // Enter, Tab, Space, arrows...: nothing to type
    // One key event may carry several characters, and each is judged alone: "a_1" typed into an
    // Address field adds "a1".
    for (std::string_view c : characters(key.character)) {
        if (field.mode == TextFieldMode::Address && !is_address_char(c)) continue;
        // The size is tested before the append, so the last character is kept whole: with max_len
        // 8 and 7 bytes stored, a two-byte "é" still goes in and gives 9.
        if (field.text.size() < field.max_len) field.text.append(c);
    }
}

std::string shown_value(const TextField& field) {
    if (field.mode != TextFieldMode::Password) return field.text;
    // Counts characters, not bytes: "né" is three bytes but shows "**".
    return std::string(characters(field.text).size(), '*');
}

std::optional<ecs::Entity> focused_field(const ecs::World& world) {
    const auto* focus = world.get_resource<TextFocus>();
    // The focus can name an entity whose field is gone, for example after despawn_menu, so the
    // component is checked as well as the id.
    if (!focus || !focus->entity || !world.has<TextField>(*focus->entity)) return std::nullopt;
    return focus->entity;
}

void text_field_system(ecs::World& world) {
    auto& focus = world.resource_mut<TextFocus>();

    // 1 and 2: a pressed field takes the focus (the last visited wins); any other left press drops it.
    bool field_pressed = false;
    for (auto [e, interaction, field] : world.query<const ui::Interaction&, const TextField&>()) {
        if (interaction != ui::Interaction::Pressed) continue;
        focus.entity = e;
        field_pressed = true;
    }
    const auto* mouse = world.get_resource<ButtonInput<MouseButton>>();
    // Without the field_pressed test, the click that has just given a field the focus would take
    // it away again.
    if (!field_pressed && mouse && mouse->just_pressed(MouseButton::Left)) focus.entity.reset();

    // 3: typing, read only while a live field holds the focus. Keys left unread stay for one more frame,
    // so a key typed in the frame of a click on another field reaches that field even when its pointer
    // state arrives a frame later; older keys have expired by the time a field is focused.
    const std::optional<ecs::Entity> target = focused_field(world);
    if (target) {
        for (const KeyboardInput& key : world.read_messages<KeyboardInput>()) {
            if (key.state != ButtonState::Pressed) continue;
            auto field = world.get_mut<TextField>(*target);
            if (!field) break;
            // Edited on a copy, so mut() is reached only when the text really differs; an arrow
            // key leaves the field untouched.
            TextField next = *field;
            apply_key(next, key.logical_key);
            if (next.text != field->text) field.mut().text = std::move(next.text);
        }
    }

    // 4: labels and borders of every field; a field built without a border colour still shows its text.
    for (auto [e, field] : world.query<const TextField&>()) {
        // With no focus the target is empty and equals no entity, so every field gets the
        // transparent border.
        const bool focused = target == e;
        if (auto border = world.get_mut<ui::BorderColor>(e))
            border.set_if_neq(ui::BorderColor{focused ? palette::kFocusBorder : ui::Color::transparent()});
        for (ecs::Entity child : world.children(e)) {
            if (!world.has<TextFieldLabel>(child)) continue;
            auto label = world.get_mut<ui::Text>(child);
            if (!label) continue;
            ui::Text next = *label;
            // An empty field shows its placeholder even while focused, without the "_" cursor.
            if (field.text.empty()) {
                next.text = field.placeholder;
                next.color = kPlaceholder;
            } else {
                next.text = shown_value(field);
                // The cursor goes into the label alone, never into the stored value: a focused
                // password "abc" shows "***_".
                if (focused) next.text += '_';
                next.color = palette::kText;
            }
            label.set_if_neq(next);
        }
    }
}

void button_hover_system(ecs::World& world) {
    // Visits only buttons whose pointer state changed, so a background set elsewhere stays until
    // the next change.
    for (auto [e, interaction, background] : world.query<const ui::Interaction&, ui::BackgroundColor&>(
             ecs::With<MenuButton>{}, ecs::Changed<ui::Interaction>{})) {
        ui::Color c = palette::kButton;
        if (interaction == ui::Interaction::Pressed)
            c = palette::kAccent;
        else if (interaction == ui::Interaction::Hovered)
            c = palette::kButtonHovered;
        background.set_if_neq(ui::BackgroundColor{c});
    }
}

void despawn_menu(ecs::World& world) {
    // The despawns are queued, so the query is not disturbed while it runs.
    auto& cmd = world.commands();
    for (auto [e, root] : world.query<const MenuRoot&>())
        cmd.despawn(e);
}

void close_pw_overlay(ecs::World& world) {
    world.resource_mut<HudFlags>().pw_change_open = false;
}

}  // namespace client::widgets
