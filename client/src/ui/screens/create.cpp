#include "client/src/ui/screens/create.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/screens/characters.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace client::create {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
using shared::proto::ClientMessage;

namespace {

constexpr const char* kClasses[] = {"Warrior", "Rogue", "Priest"};
constexpr size_t kNameMaxLen = 24;
constexpr ui::Color kLockedButton = ui::Color::srgba(0.25f, 0.28f, 0.30f, 0.35f);

template <class M>
void set_text(ecs::World& world, const std::string& want) {
    for (auto [e, text] : world.query<ui::Text&>(ecs::With<M>{}))
        if (text->text != want) text.mut().text = want;
}

}  // namespace

std::optional<std::string_view> required_building(std::string_view class_) {
    if (class_ == "Rogue") return "Tavern";
    if (class_ == "Priest") return "Chapel";
    return std::nullopt;
}

bool is_locked(std::string_view class_, const std::vector<std::string>& unlocked) {
    return required_building(class_) && std::find(unlocked.begin(), unlocked.end(), class_) == unlocked.end();
}

void setup_create_character(ecs::World& world) {
    auto& cmd = world.commands();
    const widgets::Parent root{cmd, widgets::spawn_screen_root(cmd)};
    widgets::spawn_title(root, "Create Character", 48);
    root.spawn_child(ui::Node{}, ui::Text{.text = {}, .font_size = 15, .color = palette::text_alpha(0.75f)},
                     CharacterSlotText{});
    cmd.entity(widgets::spawn_text_field(root, "character name", kNameMaxLen, TextFieldMode::Plain))
        .insert(CharNameField{});
    widgets::spawn_text(root, "Class:", 18, palette::text_alpha(0.7f));
    const ecs::Entity row =
        root.spawn_child(ui::Node{.flex_direction = ui::FlexDirection::Row, .row_gap = ui::px(8), .column_gap = ui::px(8)});
    for (const char* class_ : kClasses) {
        const ecs::Entity b = root.at(row).spawn_child(
            ui::Node{.width = ui::px(130),
                     .height = ui::px(44),
                     .justify_content = ui::JustifyContent::Center,
                     .align_items = ui::AlignItems::Center},
            ui::BorderRadius::all(6), ui::BackgroundColor{palette::kButton}, ui::Interaction::None,
            ClassButton{class_});
        widgets::spawn_text(root.at(b), class_, 18, palette::kText);
    }
    root.spawn_child(ui::Node{}, ui::Text{.text = {}, .font_size = 14, .color = palette::text_alpha(0.55f)},
                     ClassHintText{});
    cmd.entity(widgets::spawn_menu_button(root, "Create")).insert(MenuButton{}, MenuAction::CreateCharacter);
    cmd.entity(widgets::spawn_menu_button(root, "Back")).insert(MenuButton{}, MenuAction::Back);
    screens::spawn_notice(root);
}

void update_create_character(ecs::World& world) {
    auto& session = world.resource_mut<Session>();

    set_text<CharacterSlotText>(world, characters::slot_line(session));
    if (session.pending_class.empty()) session.pending_class = "Warrior";
    const std::vector<std::string> unlocked = session.unlocked_classes;
    const std::string chosen = session.pending_class;

    for (auto [e, interaction, button, background] :
         world.query<const ui::Interaction&, const ClassButton&, ui::BackgroundColor&>()) {
        const bool pressed = interaction == ui::Interaction::Pressed;
        if (!is_locked(button.class_, unlocked)) {
            background.set_if_neq(ui::BackgroundColor{button.class_ == chosen ? palette::kAccent : palette::kButton});
            if (pressed) session.pending_class = button.class_;
        } else {
            background.set_if_neq(ui::BackgroundColor{kLockedButton});
            if (pressed)
                session.status = fmt::format("{} is locked — this server needs a {}.", button.class_,
                                             *required_building(button.class_));
        }
    }

    std::string hint;
    if (is_locked(chosen, unlocked)) hint = fmt::format("Locked — needs a {} on this server", *required_building(chosen));
    set_text<ClassHintText>(world, hint);

    std::string name;
    for (auto [e, field] : world.query<const TextField&>(ecs::With<CharNameField>{})) {
        name = field.text;
        break;
    }
    for (MenuAction action : screens::actions(world)) {
        if (action == MenuAction::Back) {
            world.resource_mut<ecs::NextState<AppState>>().set(AppState::Characters);
        } else if (action == MenuAction::CreateCharacter && !name.empty()) {
            const std::string class_ = session.pending_class;
            if (is_locked(class_, session.unlocked_classes)) {
                session.status = "Pick an unlocked class.";
            } else {
                (void)world.resource_mut<NetClient>().send(
                    ClientMessage{ClientMessage::CreateCharacter{name, class_}});
            }
        }
    }
}

}  // namespace client::create
