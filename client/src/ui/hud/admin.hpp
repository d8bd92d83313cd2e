#pragma once
// The "Admin" window: editors of the three fallback held grips (Weapon, Shield, Dagger tabs) and a
// "Cheat" tab asking the server for coins. Edited grips live in the world's resources for the whole run;
// they are never saved nor sent.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "client/src/ui/widgets.hpp"
#include "client/src/world/grips.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"

namespace client {

enum class GripKind : uint8_t { Weapon = 0, Shield = 1, Dagger = 2 };

struct AdminTabButton {
    uint8_t tab = 0;
};
struct GripNudge {
    GripKind kind = GripKind::Weapon;
    uint8_t axis = 0;
    float delta = 0;
};
struct GripReset {
    GripKind kind = GripKind::Weapon;
};
struct GripCopy {
    GripKind kind = GripKind::Weapon;
};
struct GripValueLabel {
    GripKind kind = GripKind::Weapon;
    uint8_t axis = 0;
};
struct GripReadout {
    GripKind kind = GripKind::Weapon;
};
struct CheatCoins {
    int64_t amount = 0;
};

namespace admin {

// The live fallback grip of a kind (its WeaponGrip, ShieldGrip or DaggerGrip resource).
const Grip& live_grip(const engine::ecs::World& world, GripKind kind);
// The built-in grip of a kind: what "Reset" writes.
Grip builtin(GripKind kind);
// "t: [x, y, z],\nr: [x, y, z],\ns: 1.250,": pasted into a grip table.
std::string copy_text(const Grip& g);

// Puts the text on the clipboard and logs `done` on success, the clipboard's reason on failure.
void copy_to_clipboard(engine::ecs::World& world, const std::string& text, std::string_view done);

// What marks the parts of one grip editor: each callback inserts its components on the node given.
struct EditorTags {
    std::function<void(engine::ecs::EntityCommands&, uint8_t axis, float delta)> nudge;
    std::function<void(engine::ecs::EntityCommands&, uint8_t axis)> value;
    std::function<void(engine::ecs::EntityCommands&)> readout;  // none: no readout
    std::function<void(engine::ecs::EntityCommands&)> reset;
    std::function<void(engine::ecs::EntityCommands&)> copy;
};
// Seven axis rows, the readout and the Reset / Copy row, appended to `content`.
void build_editor(engine::ecs::Commands& commands, engine::ecs::Entity content, const Grip& grip,
                  const EditorTags& tags);

// Builds one grip editor (hint, seven rows, readout, Reset and Copy) as children of `content`.
void build_grip_tab(engine::ecs::Commands& commands, engine::ecs::Entity content, GripKind kind,
                    const Grip& grip, std::string_view hint);

// The window's content builder (the tab row and the selected tab) and whether a switched tab makes it
// stale; the HUD's window plumbing opens, closes and rebuilds the window with them.
void fill_window(engine::ecs::World& world, engine::ecs::Entity content);
bool window_stale(const engine::ecs::World& world);
void admin_button_system(engine::ecs::World& world);
void grip_labels_system(engine::ecs::World& world);

}  // namespace admin

namespace hud {
// The "Admin" button is shown only to administrators.
void admin_visibility_system(engine::ecs::World& world);
}  // namespace hud

}  // namespace client
