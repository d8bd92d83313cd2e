#pragma once
// The full-screen dialogs of the HUD: the pause menu (Escape in the game) and the password-change dialog
// (the character list's "Password" button). Each follows its flag in HudFlags; an open dialog is never
// rebuilt. Both cover the screen and take every click beneath them, the world's included.
#include <cstdint>

namespace engine::ecs {
class World;
}

namespace client {

// The pause menu's overlay.
struct PauseRoot {};
// A pause menu button.
enum class PauseAction : uint8_t { Resume = 0, Characters = 1, LogOut = 2, Settings = 3, Quit = 4 };

// The password dialog's overlay and its two fields.
struct PwChangeRoot {};
struct PwOldField {};
struct PwNewField {};
enum class PwAction : uint8_t { Submit = 0, Cancel = 1 };

namespace pause {

// Every game frame.
void ensure_pause_menu(engine::ecs::World& world);
void pause_menu_system(engine::ecs::World& world);
// Every frame in the game and on the character list.
void ensure_pw_change(engine::ecs::World& world);
void pw_change_system(engine::ecs::World& world);

}  // namespace pause
}  // namespace client
