/*
 * Builds the pause menu and the password dialog from their HudFlags and carries out their button
 * presses. For each dialog an ensure function matches the overlay to its flag, and a system
 * function reads the pressed actions. Closing a dialog therefore means clearing its flag, not
 * despawning anything here. Actions that leave the game also talk to the server through NetClient
 * and set the next AppState or request the exit.
 */
#include "client/src/ui/hud/pause.hpp"

#include <vector>

#include "client/src/hud_state.hpp"
#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/src/world/input.hpp"
#include "client/src/world/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace client::pause {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
using shared::proto::ClientMessage;

namespace {

// Above the windows (which may open later, by key) and below the held item and the tooltip.
constexpr int32_t kOverlayZ = 40;

// A full-screen dimmed column, centred, 10 px between its children. It carries the interaction state
// and BlocksClicks, so nothing beneath it is hovered or clicked.
template <class... X>
build::Parent overlay(ecs::Commands& cmd, float alpha, X&&... extra) {
    // The caller's extra components land on this same node, so PauseRoot or PwChangeRoot marks the
    // overlay itself.
    return {cmd, cmd.spawn(ui::Node{.position_type = ui::PositionType::Absolute,
                                    .width = ui::percent(100),
                                    .height = ui::percent(100),
                                    .flex_direction = ui::FlexDirection::Column,
                                    .justify_content = ui::JustifyContent::Center,
                                    .align_items = ui::AlignItems::Center,
                                    .row_gap = ui::px(10),
                                    .column_gap = ui::px(10)},
                           ui::BackgroundColor{ui::Color::srgba(0, 0, 0, alpha)}, ui::GlobalZIndex{kOverlayZ},
                           ui::Interaction::None, BlocksClicks{}, GameEntity{}, std::forward<X>(extra)...)};
}

// The result is dropped: callers go on with their state change or exit whether or not the message
// was accepted.
void send(ecs::World& world, ClientMessage::Variant msg) {
    (void)world.resource_mut<NetClient>().send(ClientMessage{std::move(msg)});
}

}  // namespace

// The builder passed here attaches a PauseAction to each button, and pause_menu_system reads it
// back when the button is pressed.
void ensure_pause_menu(ecs::World& world) {
    build::reconcile<PauseRoot>(world, world.resource<HudFlags>().pause_open, [](ecs::Commands& cmd) {
        const build::Parent root = overlay(cmd, 0.5f, PauseRoot{});
        struct Row {
            const char* label;
            PauseAction action;
        };
        // The array order is the order on screen; it differs from the numeric order of
        // PauseAction, so the two can change independently.
        static constexpr Row kRows[] = {{"Resume", PauseAction::Resume},
                                        {"Characters", PauseAction::Characters},
                                        {"Settings", PauseAction::Settings},
                                        {"Log Out", PauseAction::LogOut},
                                        {"Quit Game", PauseAction::Quit}};
        for (const Row& r : kRows)
            build::button(root, {220, 44, 18}, r.label, r.action);
    });
}

void pause_menu_system(ecs::World& world) {
    for (PauseAction action : build::pressed<PauseAction>(world)) {
        auto& next = world.resource_mut<ecs::NextState<AppState>>();
        switch (action) {
            case PauseAction::Resume:
                // Clearing the flag is enough, since ensure_pause_menu takes the overlay down from
                // it.
                world.resource_mut<HudFlags>().pause_open = false;
                break;
            case PauseAction::Characters:
                // A walking character is stopped before the server takes it out of the world.
                input::stop_moving(world);
                // The connection stays up, so the character list can go on using it; logging out
                // below drops it instead.
                send(world, ClientMessage::LeaveWorld{});
                next.set(AppState::Characters);
                break;
            case PauseAction::LogOut:
                // The stop comes first here too, while the connection is still up.
                input::stop_moving(world);
                world.resource_mut<NetClient>().disconnect();
                next.set(AppState::Intro);
                break;
            case PauseAction::Settings:
                world.resource_mut<HudFlags>().pause_open = false;
                // Tells the settings screen to lead back into the game. No LeaveWorld is sent, so
                // the character stays in the world meanwhile.
                world.resource_mut<SettingsReturn>().state = AppState::Game;
                next.set(AppState::Settings);
                break;
            case PauseAction::Quit:
                input::stop_moving(world);
                // Goes out before the exit is requested, because nothing can be sent once the
                // program ends.
                send(world, ClientMessage::Logout{});
                world.request_exit(0);
                break;
        }
    }
}

// The two fields carry their own marker types, by which pw_change_system finds their text on
// Submit; swapping the markers would swap the old and the new password.
void ensure_pw_change(ecs::World& world) {
    build::reconcile<PwChangeRoot>(world, world.resource<HudFlags>().pw_change_open, [](ecs::Commands& cmd) {
        const build::Parent root = overlay(cmd, 0.6f, PwChangeRoot{}, MenuRoot{});
        ui::Node title;
        title.margin.bottom = ui::px(10);
        root.spawn_child(title,
                         ui::Text{.text = "Change Password", .font_size = 24, .color = palette::kText});
        build::text_field(root,
                          {.placeholder = "current password", .max_len = 32, .mode = TextFieldMode::Password},
                          PwOldField{});
        build::text_field(root,
                          {.placeholder = "new password", .max_len = 32, .mode = TextFieldMode::Password},
                          PwNewField{});
        build::button(root, {220, 40, 16}, "Submit", PwAction::Submit, BlocksClicks{});
        build::button(root, {220, 40, 16}, "Cancel", PwAction::Cancel, BlocksClicks{});
    });
}

void pw_change_system(ecs::World& world) {
    for (PwAction action : build::pressed<PwAction>(world)) {
        if (action == PwAction::Cancel) {
            world.resource_mut<HudFlags>().pw_change_open = false;
            // The focus may still be on one of the dialog's fields, and a focused field captures
            // the keyboard, so it is released together with the dialog.
            world.resource_mut<TextFocus>().entity.reset();
            continue;
        }
        // Sent as typed: the server judges both passwords.
        send(world, ClientMessage::ChangePassword{build::field_text<PwOldField>(world),
                                                  build::field_text<PwNewField>(world)});
    }
}

}  // namespace client::pause
