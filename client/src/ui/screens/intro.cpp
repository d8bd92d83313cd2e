#include "client/src/ui/screens/intro.hpp"

#include "client/src/state.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::intro {
namespace ecs = engine::ecs;

void setup_intro(ecs::World& world) {
    auto& cmd = world.commands();
    const widgets::Parent root{cmd, widgets::spawn_screen_root(cmd)};
    widgets::spawn_title(root, "VelmoraGame", 64);
    const struct {
        const char* label;
        MenuAction action;
    } buttons[] = {{"Join Server", MenuAction::JoinServer},
                   {"Info", MenuAction::Info},
                   {"Settings", MenuAction::Settings},
                   {"Quit Game", MenuAction::Quit}};
    for (const auto& b : buttons)
        cmd.entity(widgets::spawn_menu_button(root, b.label)).insert(MenuButton{}, MenuAction{b.action});
    screens::spawn_notice(root);
}

void update_intro(ecs::World& world) {
    for (MenuAction action : screens::actions(world)) {
        switch (action) {
            case MenuAction::JoinServer:
                world.resource_mut<ecs::NextState<AppState>>().set(AppState::JoinServer);
                break;
            case MenuAction::Info:
                world.resource_mut<ecs::NextState<AppState>>().set(AppState::Info);
                break;
            case MenuAction::Settings:
                world.resource_mut<SettingsReturn>().state = AppState::Intro;
                world.resource_mut<ecs::NextState<AppState>>().set(AppState::Settings);
                break;
            case MenuAction::Quit:
                world.request_exit(0);
                break;
            default:
                break;
        }
    }
}

}  // namespace client::intro
