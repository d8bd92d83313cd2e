#pragma once
// The character window's content: equipment tiles around the paper-doll image, the hands below, and
// the stats line.
#include <array>
#include <cstdint>
#include <optional>

#include "client/src/state.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/entity.hpp"
#include "shared/src/equipment.hpp"

namespace engine::ecs {
class World;
}

namespace client {

// An equipment tile: the EquipSlot index (0 MainHand … 11 Back).
struct EquipSlotButton {
    uint8_t index = 0;
};

// The image node between the equipment columns that shows the rendered paper doll.
struct PaperdollImage {};

namespace slots {

using widgets::Parent;

// The slot key ("MainHand") of an EquipSlot index; empty past 11.
std::string_view equip_key(uint64_t index);

// One equipment tile: the item under the slot's key (for an empty off hand, a two-handed main-hand
// weapon dimmed), else the slot label's first letter, faint.
void equip_tile(Parent parent, uint8_t index, const shared::equipment::EquipmentMap& equipment);
// A column of five equipment tiles, top to bottom.
void equip_column(Parent parent, const std::array<uint8_t, 5>& indices,
                  const shared::equipment::EquipmentMap& equipment);
// The character window's content under `content`. `own_health` is the own character's health from the
// world snapshot, when it is there; otherwise the maximum is shown twice.
void build_player_content(Parent content, const PlayerData& player, std::optional<int32_t> own_health);
// The character window's content builder: the own character's health from the snapshot when it is there.
void fill_player(engine::ecs::World& world, engine::ecs::Entity content);

}  // namespace slots
}  // namespace client
