#pragma once
// Widgets shared by the menu screens and the HUD's dialogs: the screen root, titles, menu buttons and
// the one text field of the client, with the systems that colour buttons and edit fields.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/src/hud_state.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/platform/input.hpp"
#include "engine/ui/components.hpp"

namespace engine::ecs {
class World;
}

namespace client {

// The root node of a menu screen; everything beneath it goes with it.
struct MenuRoot {};

// A menu button whose background follows its pointer state.
struct MenuButton {};

// What a field accepts and how it shows it.
enum class TextFieldMode : uint8_t { Plain = 0, Address = 1, Password = 2 };

// An editable one-line text.
struct TextField {
    std::string text;
    std::string placeholder;
    size_t max_len = 0;  // bytes, checked before each character is added
    TextFieldMode mode = TextFieldMode::Plain;
    bool spaces = false;  // the Space key types a space (the chat bar); menu fields take none
};

// The text child of a field that shows its value, mask or placeholder.
struct TextFieldLabel {};

// The shared palette.
namespace palette {
using engine::ui::Color;
inline constexpr Color kText = Color::srgb(0.95f, 0.95f, 0.95f);
inline constexpr Color kScreenBackground = Color::srgb(0.10f, 0.10f, 0.15f);
inline constexpr Color kPanel = Color::srgb(0.15f, 0.15f, 0.18f);
inline constexpr Color kFrame = Color::srgb(0.35f, 0.38f, 0.42f);
inline constexpr Color kButton = Color::srgb(0.25f, 0.28f, 0.30f);
inline constexpr Color kButtonHovered = Color::srgb(0.35f, 0.40f, 0.42f);
inline constexpr Color kAccent = Color::srgb(0.20f, 0.60f, 0.70f);
inline constexpr Color kFocusBorder = Color::srgb(0.30f, 0.50f, 0.70f);
inline constexpr Color kNotice = Color::srgb(0.90f, 0.30f, 0.30f);
// The text colour at a lower alpha, for secondary lines.
constexpr Color text_alpha(float a) {
    return Color::srgba(0.95f, 0.95f, 0.95f, a);
}
// What an empty text field shows.
inline constexpr Color kPlaceholder = text_alpha(0.4f);
}  // namespace palette

namespace widgets {

// The parent argument of the builders: an existing node and the command queue. Each builder adds its
// node as the parent's next child, so the order of calls is the order on screen; the entities exist once
// the commands are applied.
struct Parent {
    engine::ecs::Commands& commands;
    engine::ecs::Entity entity;

    template <class... C>
    engine::ecs::Entity spawn_child(C&&... components) const {
        return commands.entity(entity).spawn_child(std::forward<C>(components)...);
    }
    // The same queue, bound to another node (usually one just spawned).
    Parent at(engine::ecs::Entity node) const { return {commands, node}; }
};

// The basic builders; the rest of the vocabulary, and the shapes these use, are in ui/build.hpp.
// A full-screen column with the menu background, centred content and a 14 px gap.
engine::ecs::Entity spawn_screen_root(engine::ecs::Commands& commands);
// build::title.
void spawn_title(Parent parent, std::string text, float size);
// A build::kMenuButton button; the caller inserts MenuButton and the MenuAction.
engine::ecs::Entity spawn_menu_button(Parent parent, std::string label);
// build::text_field with an empty value.
engine::ecs::Entity spawn_text_field(Parent parent, std::string placeholder, size_t max_len,
                                     TextFieldMode mode);
// A text node with no layout values of its own (build::label).
engine::ecs::Entity spawn_text(Parent parent, std::string text, float size, engine::ui::Color color);

// Editing rules of one key press on a field's value: Backspace removes the last whole character,
// character keys append what the mode allows while the byte limit holds, Space appends a space in a
// field that takes spaces, other keys do nothing.
void apply_key(TextField& field, const engine::platform::LogicalKey& key);
// What the label shows for a value that is not empty: the text, or one "*" per character.
std::string shown_value(const TextField& field);

// The live text field named by the focus, if any.
std::optional<engine::ecs::Entity> focused_field(const engine::ecs::World& world);

// Update, every state: focus by click, focus loss, typing, labels and borders.
void text_field_system(engine::ecs::World& world);
// Update, every state: menu button backgrounds follow their pointer state.
void button_hover_system(engine::ecs::World& world);
// On leaving a menu state: every MenuRoot with its descendants.
void despawn_menu(engine::ecs::World& world);
// On leaving the character screen: the password dialog it can open is closed, so the flag does not
// carry into the game or into the next visit.
void close_pw_overlay(engine::ecs::World& world);

}  // namespace widgets
}  // namespace client
