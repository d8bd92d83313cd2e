/*
 * Lets the player choose a server and opens the connection to it. A button or Enter yields an
 * address, which goes through one connect function into the session and the network client. The
 * result is polled on later frames: a connection leads to the login screen, an error goes into the
 * status text. Leaving the screen ends an attempt that is still running.
 */
#include "client/src/ui/screens/join.hpp"

#include <fmt/format.h>

#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::join {
namespace ecs = engine::ecs;

namespace {
// The public server's host name, set by the build (VELMORA_DEFAULT_SERVER) so a deployment needs no code
// change.
constexpr const char* kDefaultServerHost = VELMORA_DEFAULT_SERVER;
// The most the address field takes, port included.
constexpr size_t kAddressMaxLen = 64;
}  // namespace

std::string default_server_host() {
    return kDefaultServerHost;
}

// An empty text becomes the local address with port 25000, "myhost" becomes "myhost:25000" and
// "myhost:7000" stays as typed. Nothing else is checked here; a bad address shows up later as a
// connection error.
std::string complete_address(const std::string& typed) {
    const std::string text = typed.empty() ? std::string(kLocalAddress) : typed;
    if (text.find(':') == std::string::npos) return fmt::format("{}:{}", text, kDefaultPort);
    return text;
}

// The status is set before the attempt starts, so it replaces the message of an earlier failure.
// The session keeps the address because the login screen shows it.
void connect_to(NetClient& net, Session& session, std::string address) {
    session.server = address;
    session.status = "Connecting...";
    net.connect(address);
}

void setup_join_server(ecs::World& world) {
    const build::Parent root = build::screen(world.commands());
    build::title(root, "Join Server", 48);
    build::action_button(root, build::kMenuButton, default_server_host(), MenuAction::DefaultServer);
    build::action_button(root, build::kMenuButton, "Local Server", MenuAction::LocalServer);
    build::text_field(root,
                      {.placeholder = "server ip (e.g. 127.0.0.1)",
                       .max_len = kAddressMaxLen,
                       .mode = TextFieldMode::Address},
                      IpField{});
    build::action_button(root, build::kMenuButton, "Connect", MenuAction::Connect);
    build::action_button(root, build::kMenuButton, "Back", MenuAction::Back);
    screens::spawn_notice(root);
}

void update_join_server(ecs::World& world) {
    // Reads the field at the moment of the call, so the buttons with a fixed address never touch
    // the typed text.
    auto typed_address = [&] { return complete_address(build::field_text<IpField>(world)); };
    auto& net = world.resource_mut<NetClient>();
    auto& session = world.resource_mut<Session>();
    for (MenuAction action : screens::actions(world)) {
        switch (action) {
            case MenuAction::Connect:
                connect_to(net, session, typed_address());
                break;
            case MenuAction::LocalServer:
                connect_to(net, session, fmt::format("{}:{}", kLocalAddress, kDefaultPort));
                break;
            case MenuAction::DefaultServer:
                connect_to(net, session, fmt::format("{}:{}", kDefaultServerHost, kDefaultPort));
                break;
            case MenuAction::Back:
                world.resource_mut<ecs::NextState<AppState>>().set(AppState::Intro);
                break;
            default:
                break;
        }
    }
    if (screens::enter_pressed(world)) connect_to(net, session, typed_address());

    // Checked each frame, since the attempt started above finishes in its own time.
    if (net.connected) {
        world.resource_mut<ecs::NextState<AppState>>().set(AppState::Login);
        return;
    }
    if (net.last_error) {
        session.status = fmt::format("Connection failed: {}", *net.last_error);
        // Clearing the error makes it count once; left set, it would overwrite the "Connecting..."
        // of the next attempt.
        net.last_error.reset();
    }
}

// Runs on every exit from the screen. An established connection must survive, because the login
// screen sends over it, so only one still being made is dropped.
void cleanup_join_server(ecs::World& world) {
    auto& net = world.resource_mut<NetClient>();
    if (net.connecting) net.disconnect();
}

}  // namespace client::join
