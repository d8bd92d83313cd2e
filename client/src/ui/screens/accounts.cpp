/*
 * Builds the account administration screen and handles its input. setup_accounts requests the
 * account list and lays out the fixed parts around an empty list column; update_accounts fills
 * that column whenever the revision of AdminAccounts moves. Presses turn into messages to the
 * server and do not alter the list locally, so what is shown is what the server last sent. Markers
 * on the nodes connect the two functions: the update finds the fields, the list column and the
 * toggles by them.
 */
#include "client/src/ui/screens/accounts.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::accounts {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
using shared::proto::ClientMessage;

namespace {

constexpr size_t kFieldMaxLen = 32;

// The revision of AdminAccounts the list was last built from; kept across visits.
struct LastBuilt {
    // Starting at 0 means a revision of 0 counts as already built, so nothing is drawn before the
    // first list has arrived.
    uint64_t rev = 0;
};

// The screen's own fields: smaller than the menu fields, with a 14 px label.
template <class Marker>
void small_field(build::Parent parent, const char* placeholder, TextFieldMode mode, Marker marker) {
    // The marker's type is what field_text later uses to find this field, so each field needs its
    // own. The 2 px border takes up its space even while transparent, so giving it a colour does
    // not shift the layout.
    const ecs::Entity field = parent.spawn_child(
        ui::Node{.width = ui::px(300),
                 .height = ui::px(34),
                 .padding = ui::UiRect::horizontal(ui::px(8)),
                 .border = ui::UiRect::all(ui::px(2)),
                 .align_items = ui::AlignItems::Center},
        ui::BorderRadius::all(4), ui::BackgroundColor{palette::kPanel},
        ui::BorderColor{ui::Color::transparent()}, ui::Interaction::None,
        TextField{.text = {}, .placeholder = placeholder, .max_len = kFieldMaxLen, .mode = mode}, marker);
    build::label(parent.at(field), placeholder, {14, palette::kPlaceholder}, TextFieldLabel{});
}

// Replaces everything below the root. The removal is queued before the new column, so it cannot
// take the new rows with it. An empty list gets a line of text instead of a blank area.
void build_list(ecs::Commands& cmd, ecs::Entity root,
                const std::vector<shared::proto::AdminAccountInfo>& list) {
    cmd.entity(root).despawn_children();
    const build::Parent parent{cmd, root};
    const build::Parent column = parent.at(parent.spawn_child(build::column(5)));
    if (list.empty()) {
        build::label(column, "(no accounts)", {13, palette::text_alpha(0.5f)});
        return;
    }
    for (const auto& account : list) {
        ui::Node row = build::row(8, ui::AlignItems::Center);
        row.width = ui::px(360);
        const build::Parent r = column.at(column.spawn_child(row));
        // The name takes all the spare width of the 360 px row, which lines the toggles up at its
        // right end.
        r.spawn_child(ui::Node{.flex_grow = 1},
                      ui::Text{.text = row_label(account),
                               .font_size = 14,
                               .color = account.is_admin ? palette::kAccent : palette::kText});
        // The toggle stores the right to ask for, the opposite of the present one. For an
        // administrator it holds false and reads "Revoke", so a press sends AdminSetAdmin with
        // false.
        const ecs::Entity toggle =
            r.spawn_child(ui::Node{.padding = ui::UiRect::axes(ui::px(10), ui::px(4))},
                          ui::BorderRadius::all(4), ui::BackgroundColor{palette::kButton},
                          ui::Interaction::None, AcctGrantToggle{account.name, !account.is_admin});
        build::label(r.at(toggle), toggle_label(account), {12, palette::kText});
    }
}

}  // namespace

// The tag brings its own leading space, so ordinary accounts get no double space. An administrator
// "mira" with 3 characters gives "mira [ADMIN] (3 ch)", and without the right "mira (3 ch)".
std::string row_label(const shared::proto::AdminAccountInfo& account) {
    return fmt::format("{}{} ({} ch)", account.name, account.is_admin ? " [ADMIN]" : "",
                       account.character_count);
}

// Must stay the reverse of account.is_admin, in step with the value build_list stores in the
// toggle; otherwise the label would promise the opposite of what is sent.
const char* toggle_label(const shared::proto::AdminAccountInfo& account) {
    return account.is_admin ? "Revoke" : "Grant";
}

// The request matters on return visits too: the column is spawned empty while LastBuilt keeps its
// old revision, so rows appear only after a new list has raised the revision.
void setup_accounts(ecs::World& world) {
    (void)world.resource_mut<NetClient>().send(ClientMessage{ClientMessage::AdminListAccounts{}});

    const build::Parent root = build::screen(world.commands());
    build::title(root, "Manage Accounts", 48);
    build::label(root, "New account:", {14, palette::text_alpha(0.6f)});
    small_field(root, "account name", TextFieldMode::Plain, AcctNameField{});
    small_field(root, "password", TextFieldMode::Password, AcctPassField{});
    build::action_button(root, build::kMenuButton, "Create Account", MenuAction::AdminCreateAccount);
    ui::Node list = build::column(5);
    // Holds the space open while the list is empty, so a short list does not push the "Back"
    // button down when it arrives.
    list.min_height = ui::px(120);
    list.margin.top = ui::px(10);
    root.spawn_child(list, AccountListRoot{});
    build::action_button(root, build::kMenuButton, "Back", MenuAction::Back);
    screens::spawn_notice(root);
}

void update_accounts(ecs::World& world) {
    auto& next = world.resource_mut<ecs::NextState<AppState>>();
    // 1. Only administrators stay; the right can be revoked while the screen is open.
    if (!world.resource<Session>().is_admin) {
        // Returning here also skips the toggles and buttons, so no administrator request is sent
        // from this screen once the right is gone.
        next.set(AppState::Characters);
        return;
    }

    // 2. The list, rebuilt whole when the server sent a new one.
    const AdminAccounts& accounts = world.resource<AdminAccounts>();
    auto& last = world.local<LastBuilt>();
    if (accounts.rev != last.rev) {
        last.rev = accounts.rev;
        // The roots are collected first, so the query is finished before build_list starts queuing
        // changes to the same entities.
        std::vector<ecs::Entity> roots;
        for (auto [e, m] : world.query<const AccountListRoot&>())
            roots.push_back(e);
        for (ecs::Entity root : roots)
            build_list(world.commands(), root, accounts.accounts);
    }

    // 3. Toggles ask the server; the row changes when its new list arrives.
    auto& net = world.resource_mut<NetClient>();
    // Only interactions that changed since the last run are looked at, so holding a toggle down
    // sends one request and not one per frame.
    for (auto [e, interaction, toggle] :
         world.query<const ui::Interaction&, const AcctGrantToggle&>(ecs::Changed<ui::Interaction>{}))
        if (interaction == ui::Interaction::Pressed)
            (void)net.send(ClientMessage{ClientMessage::AdminSetAdmin{toggle.name, toggle.is_admin}});

    // 4. Buttons.
    for (MenuAction action : screens::actions(world)) {
        switch (action) {
            case MenuAction::Back:
                next.set(AppState::Characters);
                break;
            case MenuAction::AdminCreateAccount: {
                std::string name = build::field_text<AcctNameField>(world);
                std::string password = build::field_text<AcctPassField>(world);
                // An empty name or password is answered here with a notice, and no message goes
                // out. The strings are moved only after this test.
                if (name.empty() || password.empty())
                    world.resource_mut<Session>().status = kFieldsRequired;
                else
                    (void)net.send(ClientMessage{
                        ClientMessage::AdminCreateAccount{std::move(name), std::move(password)}});
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace client::accounts
