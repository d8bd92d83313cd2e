/*
 * Lays out the form for a new character and then refreshes it on each update from the Session
 * resource. The chosen class is kept in Session::pending_class rather than in the buttons, so the
 * button colours, the hint and the message to the server all start from that one value. Presses
 * either change the session, switch the app state or send the create request. Setup has to run
 * first, because the update finds its labels and the name field by their marker components.
 */
#include "client/src/ui/screens/create.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/screens/characters.hpp"
#include "client/src/ui/screens/mod.hpp"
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

}  // namespace

// The match is exact and case-sensitive. A name it does not know gives no building and so counts
// as available. The views point at string literals and stay valid.
std::optional<std::string_view> required_building(std::string_view class_) {
    if (class_ == "Rogue") return "Tavern";
    if (class_ == "Priest") return "Chapel";
    return std::nullopt;
}

// True implies that required_building has a value, and the update below dereferences it on that
// ground. "Warrior" is free even with an empty list; "Rogue" stays locked until the list holds
// "Rogue".
bool is_locked(std::string_view class_, const std::vector<std::string>& unlocked) {
    return required_building(class_) && std::find(unlocked.begin(), unlocked.end(), class_) == unlocked.end();
}

void setup_create_character(ecs::World& world) {
    const build::Parent root = build::screen(world.commands());
    build::title(root, "Create Character", 48);
    build::label(root, {}, build::kSubtitle, CharacterSlotText{});
    build::text_field(root, {.placeholder = "character name", .max_len = kNameMaxLen}, CharNameField{});
    build::label(root, "Class:", {18, palette::text_alpha(0.7f)});
    // Class buttons colour themselves (chosen, locked), so they are plain buttons.
    const build::Parent classes = root.at(root.spawn_child(build::row(8)));
    for (const char* class_ : kClasses)
        build::button(classes, build::kChoiceButton, class_, ClassButton{class_});
    build::label(root, {}, {14, palette::text_alpha(0.55f)}, ClassHintText{});
    build::action_button(root, build::kMenuButton, "Create", MenuAction::CreateCharacter);
    build::action_button(root, build::kMenuButton, "Back", MenuAction::Back);
    screens::spawn_notice(root);
}

void update_create_character(ecs::World& world) {
    auto& session = world.resource_mut<Session>();

    build::set_text<CharacterSlotText>(world, characters::slot_line(session));
    // The fallback must be a class that needs no building, so that a first visit starts with a
    // valid choice.
    if (session.pending_class.empty()) session.pending_class = "Warrior";
    // Both are copies taken before the presses are handled: a class picked in this pass gets its
    // colour and hint in the next one.
    const std::vector<std::string> unlocked = session.unlocked_classes;
    const std::string chosen = session.pending_class;

    for (auto [e, interaction, button, background] :
         world.query<const ui::Interaction&, const ClassButton&, ui::BackgroundColor&>()) {
        const bool pressed = interaction == ui::Interaction::Pressed;
        if (!is_locked(button.class_, unlocked)) {
            background.set_if_neq(
                ui::BackgroundColor{button.class_ == chosen ? palette::kAccent : palette::kButton});
            if (pressed) session.pending_class = button.class_;
        } else {
            background.set_if_neq(ui::BackgroundColor{kLockedButton});
            if (pressed)
                session.status = fmt::format("{} is locked — this server needs a {}.", button.class_,
                                             *required_building(button.class_));
        }
    }

    std::string hint;
    // A locked button cannot be picked, but the choice may have been made while the list still
    // held the class. An empty hint clears the label.
    if (is_locked(chosen, unlocked))
        hint = fmt::format("Locked — needs a {} on this server", *required_building(chosen));
    build::set_text<ClassHintText>(world, hint);

    const std::string name = build::field_text<CharNameField>(world);
    for (MenuAction action : screens::actions(world)) {
        if (action == MenuAction::Back) {
            world.resource_mut<ecs::NextState<AppState>>().set(AppState::Characters);
        } else if (action == MenuAction::CreateCharacter && !name.empty()) {
            // Read again instead of using the copy above, since a class button pressed in this
            // same pass has already changed it.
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
