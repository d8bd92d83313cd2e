#pragma once
// Mouse handling of the item windows' controls. Every effect is a request to the server; the windows
// change when its answer arrives. The three systems turn the pointer into a Control and ask the
// functions below what to send and what to carry, so the rules live in one place:
//   left press    picks an item up, places the carried one, buys, buys back, moves coins, loots;
//   left release  drops the carried item on the control under the pointer (or nowhere) and clears it;
//   right press   the quick action: split one off (Shift), place a deed, eat, equip, unequip, take.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "client/src/state.hpp"
#include "client/src/ui/hud/held.hpp"
#include "shared/src/proto/messages.hpp"

namespace engine::ecs {
class World;
}

namespace client {
struct HudFlags;

namespace slots {

enum class ControlKind : uint8_t {
    InvSlot,
    EquipSlot,
    ChestSlot,
    CorpseSlot,
    HouseChestSlot,
    VendorItem,
    Buyback,
    ChestCoin,
    HouseChestCoin,
    ChestPane,
    HouseChestPane,
    SellPane,
};

// One control the pointer acted on, with what its component carries.
struct Control {
    ControlKind kind = ControlKind::InvSlot;
    uint64_t index = 0;  // slot, equipment index or buy-back index
    std::string item;    // a vendor tile's item
    int64_t amount = 0;  // a coin button's copper
    bool deposit = false;
};

// What the rules read: the containers as last reported and the windows that are open.
struct ItemView {
    const PlayerData* player = nullptr;
    const shared::proto::ChestSnapshot* trade_chest = nullptr;
    const HouseChestState* house_chest = nullptr;
    std::optional<uint32_t> corpse_id;
    std::optional<std::string> vendor;
    std::optional<Tile> house_tile;  // the open house chest window
    bool shift = false;
};

// What one pointer event does.
struct Action {
    std::optional<shared::proto::ClientMessage> request;
    std::optional<HeldItem> held;                        // the carried item afterwards, when it changes
    std::optional<shared::proto::HouseKind> place_deed;  // start placing this deed
};

// A left press on `control`.
Action left_press(const HeldItem& held, const Control& control, const ItemView& view);
// A left release over `target` (none: nothing under the pointer).
Action left_release(const HeldItem& held, const std::optional<Control>& target, const ItemView& view);
// A right press; `hovered` are the hovered inventory slots, equipment tiles, trade chest, corpse and
// house chest places, in that order of kinds. The first that applies is handled.
Action right_press(const HeldItem& held, std::span<const Control> hovered, const ItemView& view);

// Every game frame: left presses on item controls (those whose state turned to pressed).
void slot_click_system(engine::ecs::World& world);
// Every game frame, after slot_click_system: the left release while an item is carried.
void held_drop_system(engine::ecs::World& world);
// Every game frame: the right press over an item control.
void mouse_click_system(engine::ecs::World& world);

}  // namespace slots
}  // namespace client
