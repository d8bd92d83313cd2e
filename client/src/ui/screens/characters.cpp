#include "client/src/ui/screens/characters.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace client::characters {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
using shared::proto::ClientMessage;

namespace {

constexpr uint32_t kUnlimited = std::numeric_limits<uint32_t>::max();

// The revision of Session::characters the rows were last built from; kept across visits.
struct LastBuilt {
    uint64_t rev = 0;
};

// The list revision and status revision at the last delete request. The request counts as answered
// once a new list arrives or the server sets another status (a refusal, even one with the same text as
// the notice already shown); the confirmation alone is not enough, since the rows still show the old
// list until the new one comes.
struct PendingDelete {
    std::optional<uint64_t> rev;
    uint64_t status_rev = 0;
    bool waiting(const Session& s) const {
        return rev == s.characters_rev && (s.status_rev == status_rev || s.status == kDeletedStatus);
    }
    static constexpr std::string_view kDeletedStatus = "Character deleted";
};

void spawn_button(widgets::Parent row, const char* label, MenuAction action) {
    const ecs::Entity b = row.spawn_child(
        ui::Node{.width = ui::px(170),
                 .height = ui::px(48),
                 .justify_content = ui::JustifyContent::Center,
                 .align_items = ui::AlignItems::Center},
        ui::BorderRadius::all(6), ui::BackgroundColor{palette::kButton}, ui::Interaction::None, MenuButton{}, action);
    widgets::spawn_text(row.at(b), label, 18, palette::kText);
}

void build_rows(ecs::World& world, ecs::Entity list, const Session& session) {
    auto& cmd = world.commands();
    cmd.entity(list).despawn_children();
    const widgets::Parent parent{cmd, list};
    if (session.characters.empty()) {
        widgets::spawn_text(parent, "No characters yet — create one!", 18, palette::text_alpha(0.6f));
        return;
    }
    for (size_t i = 0; i < session.characters.size(); ++i) {
        const auto& c = session.characters[i];
        const ecs::Entity row = parent.spawn_child(
            ui::Node{.width = ui::px(400),
                     .height = ui::px(44),
                     .padding = ui::UiRect::horizontal(ui::px(12)),
                     .justify_content = ui::JustifyContent::Start,
                     .align_items = ui::AlignItems::Center},
            ui::BorderRadius::all(4),
            ui::BackgroundColor{i == session.selected_index ? palette::kAccent : palette::kButton},
            ui::Interaction::None, CharacterRow{i});
        widgets::spawn_text(parent.at(row), row_text(c.name, c.class_, c.level), 18, palette::kText);
    }
}

}  // namespace

std::string slot_line(const Session& session) {
    if (session.max_characters == kUnlimited) return fmt::format("Characters: {} (∞)", session.characters.size());
    return fmt::format("Characters: {}/{}", session.characters.size(), session.max_characters);
}

std::string row_text(const std::string& name, const std::string& class_, uint32_t level) {
    return fmt::format("{}  [{}]  Lv {}", name, class_, level);
}

void setup_characters(ecs::World& world) {
    auto& session = world.resource_mut<Session>();
    session.selected_index = kNoSelection;
    (void)world.resource_mut<NetClient>().send(ClientMessage{ClientMessage::ListCharacters{}});

    auto& cmd = world.commands();
    const widgets::Parent root{cmd, widgets::spawn_screen_root(cmd)};
    widgets::spawn_title(root, "Characters", 48);
    root.spawn_child(ui::Node{}, ui::Text{.text = {}, .font_size = 15, .color = palette::text_alpha(0.75f)},
                     CharacterSlotText{});

    const ecs::Entity content = root.spawn_child(ui::Node{.flex_direction = ui::FlexDirection::Row,
                                                          .align_items = ui::AlignItems::Start,
                                                          .row_gap = ui::px(18),
                                                          .column_gap = ui::px(18)});
    root.at(content).spawn_child(ui::Node{.min_height = ui::px(180),
                                          .flex_direction = ui::FlexDirection::Column,
                                          .row_gap = ui::px(6),
                                          .column_gap = ui::px(6)},
                                 CharacterListRoot{});
    const ecs::Entity panel = root.at(content).spawn_child(
        ui::Node{.width = ui::px(288),
                 .height = ui::px(288),
                 .padding = ui::UiRect::all(ui::px(4)),
                 .border = ui::UiRect::all(ui::px(1))},
        ui::BorderColor{palette::kFrame}, ui::BackgroundColor{palette::kPanel});
    root.at(panel).spawn_child(ui::Node{.width = ui::percent(100), .height = ui::percent(100)}, ui::ImageNode{},
                               CharPreviewImage{});

    const ecs::Entity buttons =
        root.spawn_child(ui::Node{.flex_direction = ui::FlexDirection::Row, .row_gap = ui::px(10), .column_gap = ui::px(10)});
    const widgets::Parent row = root.at(buttons);
    spawn_button(row, "Join Server", MenuAction::EnterWorld);
    spawn_button(row, "Create New", MenuAction::NewCharacter);
    spawn_button(row, "Delete Selected", MenuAction::DeleteCharacter);
    spawn_button(row, "Password", MenuAction::ChangePassword);
    if (session.is_admin) spawn_button(row, "Accounts", MenuAction::Accounts);
    spawn_button(row, "Back", MenuAction::Back);
    screens::spawn_notice(root);
}

void update_characters(ecs::World& world) {
    auto& session = world.resource_mut<Session>();
    auto& net = world.resource_mut<NetClient>();
    auto& next = world.resource_mut<ecs::NextState<AppState>>();

    // 1. The slot line, written only when it changes.
    const std::string slots = slot_line(session);
    for (auto [e, text] : world.query<ui::Text&>(ecs::With<CharacterSlotText>{}))
        if (text->text != slots) text.mut().text = slots;

    // 2. Row presses select.
    bool rebuild = false;
    for (auto [e, interaction, row] :
         world.query<const ui::Interaction&, const CharacterRow&>(ecs::Changed<ui::Interaction>{})) {
        if (interaction != ui::Interaction::Pressed) continue;
        session.selected_index = row.index;
        rebuild = true;
    }

    // 3. Buttons.
    const auto selected = [&]() -> const shared::proto::CharacterSummary* {
        return session.selected_index < session.characters.size() ? &session.characters[session.selected_index]
                                                                   : nullptr;
    };
    auto& pending_delete = world.local<PendingDelete>();
    for (MenuAction action : screens::actions(world)) {
        switch (action) {
            case MenuAction::Back:
                next.set(AppState::Login);
                break;
            case MenuAction::EnterWorld:
                if (const auto* c = selected()) {
                    session.character = c->name;
                    (void)net.send(ClientMessage{ClientMessage::SelectCharacter{c->name}});
                }
                break;
            case MenuAction::NewCharacter:
                if (session.characters.size() < session.max_characters)
                    next.set(AppState::CreateCharacter);
                else
                    session.status = "No free character slots — a Small House adds 2.";
                break;
            case MenuAction::DeleteCharacter:
                // Once per list: a second press before the server's new list arrives would delete the
                // character that moved up into the selected row.
                if (const auto* c = selected(); c && !pending_delete.waiting(session)) {
                    pending_delete = {session.characters_rev, session.status_rev};
                    (void)net.send(ClientMessage{ClientMessage::DeleteCharacter{c->name}});
                }
                break;
            case MenuAction::Accounts:
                if (session.is_admin) next.set(AppState::Accounts);
                break;
            case MenuAction::ChangePassword:
                world.resource_mut<HudFlags>().pw_change_open = true;
                break;
            default:
                break;
        }
    }

    // 4. Rebuild on a new list or a new selection.
    auto& last = world.local<LastBuilt>();
    if (session.characters_rev != last.rev) {
        last.rev = session.characters_rev;
        rebuild = true;
    }
    if (!rebuild) return;
    if (auto one = world.query<const CharacterListRoot&>().single()) build_rows(world, std::get<0>(*one), session);
}

}  // namespace client::characters
