/*
 * Builds the main menu once when its state is entered and then, each frame, turns button presses
 * into a change of application state or an exit. The buttons carry a MenuAction, which is the one
 * link between the two functions. The state change is requested through NextState, and the nodes
 * are removed by the exit system that the screens plugin registers.
 */
#include "client/src/ui/screens/intro.hpp"

#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::intro {
namespace ecs = engine::ecs;

void setup_intro(ecs::World& world) {
    const build::Parent root = build::screen(world.commands());
    build::title(root, "VelmoraGame", 64);
    build::action_button(root, build::kMenuButton, "Join Server", MenuAction::JoinServer);
    build::action_button(root, build::kMenuButton, "Info", MenuAction::Info);
    build::action_button(root, build::kMenuButton, "Settings", MenuAction::Settings);
    build::action_button(root, build::kMenuButton, "Quit Game", MenuAction::Quit);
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
                // Stores the state the settings screen was opened from, and does so before the
                // switch is requested.
                world.resource_mut<SettingsReturn>().state = AppState::Intro;
                world.resource_mut<ecs::NextState<AppState>>().set(AppState::Settings);
                break;
            case MenuAction::Quit:
                world.request_exit(0);
                break;
            // Values of other screens' buttons are ignored.
            default:
                break;
        }
    }
}

}  // namespace client::intro
