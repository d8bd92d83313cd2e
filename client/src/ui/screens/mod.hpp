#pragma once
// The menu screens: their plugin, the actions of menu buttons and the notice line.
#include <cstdint>
#include <string>
#include <vector>

#include "client/src/ui/widgets.hpp"
#include "engine/ecs/app.hpp"

namespace client {

// What a menu button does; each screen handles its own values.
// The numbers are fixed on purpose (one byte each): a new action takes the next number, none is renumbered.
enum class MenuAction : uint8_t {
    JoinServer = 0,
    Info = 1,
    Settings = 2,
    Quit = 3,
    Connect = 4,
    LocalServer = 5,
    DefaultServer = 6,
    Back = 7,
    Login = 8,
    CreateAccount = 9,
    EnterWorld = 10,
    NewCharacter = 11,
    DeleteCharacter = 12,
    CreateCharacter = 13,
    Accounts = 14,
    AdminCreateAccount = 15,
    ChangePassword = 16,
    ToggleFullscreen = 17,
    ToggleVsync = 18,
    FrameLimitDown = 19,
    FrameLimitUp = 20,
    ToggleRememberName = 21,
};

// The red status line at the foot of a screen.
struct NoticeText {};

struct ScreensPlugin {
    // The UI font, for an app that has no UI plugin yet.
    std::string font_path;
    void build(engine::ecs::App& app);
};

namespace screens {

// The actions of the buttons whose pointer state turned to pressed since the calling system last ran,
// in query order. Call it once per run, at the start of a screen's update system.
std::vector<MenuAction> actions(engine::ecs::World& world);

void spawn_notice(widgets::Parent parent);

// Update, every state: notice lines show Session::status.
void update_notice(engine::ecs::World& world);

// Whether the main Enter key (not the keypad's) went down this frame.
bool enter_pressed(const engine::ecs::World& world);

}  // namespace screens
}  // namespace client
