#include "client/src/ui/screens/login.hpp"

#include <fmt/format.h>

#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace client::login {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
using shared::proto::ClientMessage;

namespace {

constexpr size_t kAccountMaxLen = 24;
constexpr size_t kPasswordMaxLen = 32;

// Shows or hides (taking no space) every node with marker M.
template <class M>
void set_displayed(ecs::World& world, bool shown) {
    const ui::Display want = shown ? ui::Display::Flex : ui::Display::None;
    for (auto [e, node] : world.query<ui::Node&>(ecs::With<M>{}))
        if (node->display != want) node.mut().display = want;
}

template <class M>
std::string field_text(ecs::World& world) {
    for (auto [e, field] : world.query<const TextField&>(ecs::With<M>{})) return field.text;
    return {};
}

void remember(Options& options, const std::string& name) {
    if (!options.remember_name || name.empty()) return;
    options.saved_name = name;
    options.save();
}

}  // namespace

void setup_login(ecs::World& world) {
    const Session& session = world.resource<Session>();
    const Options& options = world.resource<Options>();
    auto& cmd = world.commands();
    const widgets::Parent root{cmd, widgets::spawn_screen_root(cmd)};
    widgets::spawn_title(root, "Login", 48);
    widgets::spawn_text(root, fmt::format("Server: {}", session.server), 14, palette::text_alpha(0.6f));

    const ecs::Entity account = widgets::spawn_text_field(root, "account name", kAccountMaxLen, TextFieldMode::Plain);
    TextField prefilled{.text = {}, .placeholder = "account name", .max_len = kAccountMaxLen, .mode = TextFieldMode::Plain};
    if (options.remember_name && !options.saved_name.empty()) prefilled.text = options.saved_name;
    cmd.entity(account).insert(std::move(prefilled), AccountField{});

    // The "Remember Name" row: a small menu button with a check box and its label.
    const ecs::Entity row = root.spawn_child(
        ui::Node{.padding = ui::UiRect::all(ui::px(4)),
                 .flex_direction = ui::FlexDirection::Row,
                 .justify_content = ui::JustifyContent::Start,
                 .align_items = ui::AlignItems::Center,
                 .row_gap = ui::px(10),
                 .column_gap = ui::px(10)},
        ui::BorderRadius::all(4), ui::BackgroundColor{palette::kButton}, ui::Interaction::None, MenuButton{},
        MenuAction::ToggleRememberName);
    const ecs::Entity box = root.at(row).spawn_child(
        ui::Node{.width = ui::px(20),
                 .height = ui::px(20),
                 .border = ui::UiRect::all(ui::px(2)),
                 .justify_content = ui::JustifyContent::Center,
                 .align_items = ui::AlignItems::Center},
        ui::BorderColor{palette::kFrame}, ui::BackgroundColor{palette::kPanel});
    root.at(box).spawn_child(ui::Node{.display = options.remember_name ? ui::Display::Flex : ui::Display::None,
                                      .width = ui::px(10),
                                      .height = ui::px(10)},
                             ui::BackgroundColor{palette::kText}, RememberDot{});
    widgets::spawn_text(root.at(row), "Remember Name", 16, palette::text_alpha(0.8f));

    cmd.entity(widgets::spawn_text_field(root, "password", kPasswordMaxLen, TextFieldMode::Password))
        .insert(PasswordField{});
    cmd.entity(widgets::spawn_menu_button(root, "Login")).insert(MenuButton{}, MenuAction::Login);
    cmd.entity(widgets::spawn_menu_button(root, "Create Account"))
        .insert(MenuButton{}, MenuAction::CreateAccount, CreateAccountButton{});
    cmd.entity(widgets::spawn_menu_button(root, "Back")).insert(MenuButton{}, MenuAction::Back);
    screens::spawn_notice(root);
}

void update_login(ecs::World& world) {
    const std::string name = field_text<AccountField>(world);
    const std::string password = field_text<PasswordField>(world);
    auto& net = world.resource_mut<NetClient>();
    auto& session = world.resource_mut<Session>();
    auto& options = world.resource_mut<Options>();

    bool login_wanted = false;
    for (MenuAction action : screens::actions(world)) {
        switch (action) {
            case MenuAction::Back:
                net.disconnect();
                world.resource_mut<ecs::NextState<AppState>>().set(AppState::JoinServer);
                break;
            case MenuAction::Login:
                login_wanted = true;
                break;
            case MenuAction::CreateAccount:
                session.account = name;
                remember(options, name);
                (void)net.send(ClientMessage{ClientMessage::CreateAccount{name, password}});
                break;
            case MenuAction::ToggleRememberName:
                options.remember_name = !options.remember_name;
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

void update_remember_dot(ecs::World& world) {
    set_displayed<RememberDot>(world, world.resource<Options>().remember_name);
}

void update_create_button(ecs::World& world) {
    set_displayed<CreateAccountButton>(world, world.resource<Session>().account_creation_open);
}

}  // namespace client::login
