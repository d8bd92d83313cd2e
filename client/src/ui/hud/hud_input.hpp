#pragma once
// The player's direct input to the HUD: the circle buttons, world clicks that open windows, and the
// keys I, E, 1 and Escape.
#include <cstdint>
#include <string_view>

namespace engine::ecs {
class World;
}

namespace client {
struct HudFlags;

namespace hud {

// How far, in tiles, the own character may stand from what a click opens.
inline constexpr float kVendorReach = 10;
inline constexpr float kCorpseReach = 6;
inline constexpr float kHouseReach = 8;
inline constexpr float kTradeChestReach = 6;

// Escape closes the first open one of: demolish confirmation, password dialog, vendor, corpse, house
// chest, trade chest, inventory, character, admin and tuning window.
// Closes that one; false when none of them is open.
bool escape_close(HudFlags& flags);

// Equal byte length and equal bytes after mapping A..Z to a..z.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Every game frame, after the world's picking and before deed placement.
void hud_input_system(engine::ecs::World& world);

}  // namespace hud
}  // namespace client
