/*
 * Builds the character selection screen and handles its input. setup_characters clears the
 * selection, requests the list and lays out an empty list column; update_characters writes the
 * slot line, takes row presses, then button actions, and finally rebuilds the rows if the list or
 * the selection changed. Session holds the state they share: the characters, the selected index,
 * the revisions and the status. The selection is an index into that list, so it is checked against
 * the list's size before use.
 */
#include "client/src/ui/screens/characters.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "client/src/hud_state.hpp"
#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/text/utf8.hpp"
#include "engine/ui/components.hpp"

namespace client::characters {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
using shared::proto::ClientMessage;

namespace {

// The largest 32-bit value stands for no limit. The plain comparison for a free slot works with it
// unchanged; only the slot line treats it specially.
constexpr uint32_t kUnlimited = std::numeric_limits<uint32_t>::max();

// The revision of Session::characters the rows were last built from; kept across visits.
struct LastBuilt {
    // Revision 0 counts as already built, so the column stays empty until a list has come in or a
    // selection forces a rebuild.
    uint64_t rev = 0;
};

// The list revision and status revision at the last delete request. The request counts as answered
// once a new list arrives or the server sets another status (a refusal, even one with the same text as
// the notice already shown); the confirmation alone is not enough, since the rows still show the old
// list until the new one comes.
struct PendingDelete {
    // Empty until the first delete request. An empty optional equals no revision, so nothing is
    // waiting at the start.
    std::optional<uint64_t> rev;
    uint64_t status_rev = 0;
    // Say a request is made at list revision 4 and status revision 9. The confirmation moves the
    // status to 10, but its text keeps the wait going until list revision 5 arrives. A refusal
    // also gives 10, and its different text ends the wait at once.
    bool waiting(const Session& s) const {
        return rev == s.characters_rev && (s.status_rev == status_rev || s.status == kDeletedStatus);
    }
    // Must match the text of the confirmation exactly, or the confirmation would pass for a
    // refusal and allow another delete while the old rows are still shown.
    static constexpr std::string_view kDeletedStatus = "Character deleted";
};

// Replaces all rows. Each row stores its position in session.characters, which holds only for this
// list, so a new list must lead to new rows. The highlight is set here as well, which is why a
// mere change of selection also needs a rebuild.
void build_rows(ecs::World& world, ecs::Entity list, const Session& session) {
    auto& cmd = world.commands();
    cmd.entity(list).despawn_children();
    const build::Parent parent{cmd, list};
    if (session.characters.empty()) {
        build::label(parent, "No characters yet — create one!", {18, palette::text_alpha(0.6f)});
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
        build::label(parent.at(row), row_text(c.name, c.class_, c.level), build::kBody);
    }
}

}  // namespace

// Two characters with a limit of 5 give "Characters: 2/5"; without a limit the line reads
// "Characters: 2 (∞)".
std::string slot_line(const Session& session) {
    if (session.max_characters == kUnlimited)
        return fmt::format("Characters: {} (∞)", session.characters.size());
    return fmt::format("Characters: {}/{}", session.characters.size(), session.max_characters);
}

// Name and class are both cut to kNamePoints so that a long one cannot fill the row. A short pair
// gives, for example, "Ayla  [Mage]  Lv 7".
std::string row_text(const std::string& name, const std::string& class_, uint32_t level) {
    return fmt::format("{}  [{}]  Lv {}", engine::text::utf8::shorten(name, kNamePoints),
                       engine::text::utf8::shorten(class_, kNamePoints), level);
}

void setup_characters(ecs::World& world) {
    auto& session = world.resource_mut<Session>();
    // An index left from an earlier visit could point at a different character in the list about
    // to arrive.
    session.selected_index = kNoSelection;
    (void)world.resource_mut<NetClient>().send(ClientMessage{ClientMessage::ListCharacters{}});

    const build::Parent root = build::screen(world.commands());
    build::title(root, "Characters", 48);
    // Spawned without text; the first step of update_characters writes the line.
    build::label(root, {}, build::kSubtitle, CharacterSlotText{});

    // The list on the left, the preview on the right.
    const build::Parent content = root.at(root.spawn_child(build::row(18, ui::AlignItems::Start)));
    ui::Node list = build::column(6);
    list.min_height = ui::px(180);
    content.spawn_child(list, CharacterListRoot{});
    build::icon_slot(content, 288, CharPreviewImage{});

    const build::Parent buttons = root.at(root.spawn_child(build::row(10)));
    const auto button = [&](const char* text, MenuAction action) {
        build::action_button(buttons, build::kBarButton, text, action);
    };
    button("Join Server", MenuAction::EnterWorld);
    button("Create New", MenuAction::NewCharacter);
    button("Delete Selected", MenuAction::DeleteCharacter);
    button("Password", MenuAction::ChangePassword);
    // Decided once, when the screen is built. The right may change while the screen is open, so
    // the button's action tests it again.
    if (session.is_admin) button("Accounts", MenuAction::Accounts);
    button("Back", MenuAction::Back);
    screens::spawn_notice(root);
}

// Rows are handled before buttons, so a row and a button pressed in the same run work on the new
// selection. Rebuilding comes last and happens at most once, whatever asked for it.
void update_characters(ecs::World& world) {
    auto& session = world.resource_mut<Session>();
    auto& net = world.resource_mut<NetClient>();
    auto& next = world.resource_mut<ecs::NextState<AppState>>();

    // 1. The slot line, written only when it changes.
    build::set_text<CharacterSlotText>(world, slot_line(session));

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
        // One bounds check covers an index that a shorter list has left behind: with the last of
        // three characters deleted, index 2 is no longer below size 2 and counts as no selection.
        return session.selected_index < session.characters.size()
                   ? &session.characters[session.selected_index]
                   : nullptr;
    };
    auto& pending_delete = world.local<PendingDelete>();
    for (MenuAction action : screens::actions(world)) {
        switch (action) {
            case MenuAction::Back:
                next.set(AppState::Login);
                break;
            case MenuAction::EnterWorld:
                // Without a selection the press does nothing. The name is stored in the session as
                // the request goes out, and the screen does not switch state here.
                if (const auto* c = selected()) {
                    session.character = c->name;
                    (void)net.send(ClientMessage{ClientMessage::SelectCharacter{c->name}});
                }
                break;
            case MenuAction::NewCharacter:
                // The limit is tested before leaving the screen, so a full account gets the notice
                // instead of the creation form.
                if (session.characters.size() < session.max_characters)
                    next.set(AppState::CreateCharacter);
                else
                    session.status = "No free character slots — a Small House adds 2.";
                break;
            case MenuAction::DeleteCharacter:
                // Once per list: a second press before the server's new list arrives would delete the
                // character that moved up into the selected row.
                if (const auto* c = selected(); c && !pending_delete.waiting(session)) {
                    // Remembers both revisions as they stand at the request; waiting() measures
                    // any answer against them.
                    pending_delete = {session.characters_rev, session.status_rev};
                    (void)net.send(ClientMessage{ClientMessage::DeleteCharacter{c->name}});
                }
                break;
            case MenuAction::Accounts:
                if (session.is_admin) next.set(AppState::Accounts);
                break;
            case MenuAction::ChangePassword:
                // Only raises a HUD flag; the application state stays the same.
                world.resource_mut<HudFlags>().pw_change_open = true;
                break;
            default:
                break;
        }
    }

    // 4. Rebuild on a new list or a new selection.
    auto& last = world.local<LastBuilt>();
    // A list with a new revision rebuilds the rows even if the selection is untouched, and the
    // highlight then falls on whichever character now has that index.
    if (session.characters_rev != last.rev) {
        last.rev = session.characters_rev;
        rebuild = true;
    }
    if (!rebuild) return;
    if (auto one = world.query<const CharacterListRoot&>().single())
        build_rows(world, std::get<0>(*one), session);
}

}  // namespace client::characters
