/*
 * Sends login and account creation requests with the typed name and password over the connection
 * made earlier. The frame's update reads both fields first, then handles the buttons, and sends a
 * login last if a button or Enter asked for one. The reply is not awaited here; two small systems
 * show or hide the remember dot and the create button from the options and the session. The
 * account name is saved to the options on request, the password is not.
 */
#include "client/src/ui/screens/login.hpp"

#include <fmt/format.h>

#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::login {
namespace ecs = engine::ecs;
using shared::proto::ClientMessage;

namespace {

// Field limits, applied by the text fields while typing; the update below does not check lengths
// again.
constexpr size_t kAccountMaxLen = 24;
constexpr size_t kPasswordMaxLen = 32;

// Does nothing when remembering is off or the name is empty, so an empty field cannot wipe a saved
// name.
void remember(Options& options, const std::string& name) {
    if (!options.remember_name || name.empty()) return;
    options.saved_name = name;
    options.save();
}

}  // namespace

// The name field starts with the saved name only while remembering is on. The server line is
// written once, from the address stored when connecting.
void setup_login(ecs::World& world) {
    const Session& session = world.resource<Session>();
    const Options& options = world.resource<Options>();
    const build::Parent root = build::screen(world.commands());
    build::title(root, "Login", 48);
    build::label(root, fmt::format("Server: {}", session.server), {14, palette::text_alpha(0.6f)});
    build::text_field(root,
                      {.placeholder = "account name",
                       .max_len = kAccountMaxLen,
                       .text = options.remember_name ? options.saved_name : std::string()},
                      AccountField{});
    build::check_button(root, "Remember Name", options.remember_name, MenuAction::ToggleRememberName,
                        RememberDot{});
    build::text_field(
        root, {.placeholder = "password", .max_len = kPasswordMaxLen, .mode = TextFieldMode::Password},
        PasswordField{});
    build::action_button(root, build::kMenuButton, "Login", MenuAction::Login);
    build::action_button(root, build::kMenuButton, "Create Account", MenuAction::CreateAccount,
                         CreateAccountButton{});
    build::action_button(root, build::kMenuButton, "Back", MenuAction::Back);
    screens::spawn_notice(root);
}

void update_login(ecs::World& world) {
    const std::string name = build::field_text<AccountField>(world);
    const std::string password = build::field_text<PasswordField>(world);
    auto& net = world.resource_mut<NetClient>();
    auto& session = world.resource_mut<Session>();
    auto& options = world.resource_mut<Options>();

    // Collected in a flag instead of sent at once, so that the button and Enter can be joined into
    // one request after the loop.
    bool login_wanted = false;
    for (MenuAction action : screens::actions(world)) {
        switch (action) {
            case MenuAction::Back:
                // The connection belongs to the chosen server, so it is closed before the player
                // goes back to choose another.
                net.disconnect();
                world.resource_mut<ecs::NextState<AppState>>().set(AppState::JoinServer);
                break;
            case MenuAction::Login:
                login_wanted = true;
                break;
            case MenuAction::CreateAccount:
                // The session takes the name when the request is sent, before any answer has come.
                session.account = name;
                remember(options, name);
                (void)net.send(ClientMessage{ClientMessage::CreateAccount{name, password}});
                break;
            case MenuAction::ToggleRememberName:
                options.remember_name = !options.remember_name;
                // Turning the option off also forgets the stored name, and saving at once makes
                // that last. Turning it on stores no name yet; the next login or account creation
                // does.
                if (!options.remember_name) options.saved_name.clear();
                options.save();
                break;
            default:
                break;
        }
    }

    // "Login" and Enter in one frame send one request; an empty name sends none.
    if ((login_wanted || screens::enter_pressed(world)) && !name.empty()) {
        session.account = name;
        remember(options, name);
        (void)net.send(ClientMessage{ClientMessage::Login{name, password}});
    }
}

// Follows the option each frame, so the toggle above needs no access to the dot.
void update_remember_dot(ecs::World& world) {
    build::set_shown<RememberDot>(world, world.resource<Options>().remember_name);
}

// The button is always spawned and only shown while the session says that account creation is
// open, so a change while the screen is up takes effect.
void update_create_button(ecs::World& world) {
    build::set_shown<CreateAccountButton>(world, world.resource<Session>().account_creation_open);
}

}  // namespace client::login
