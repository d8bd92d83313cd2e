#pragma once
// The item carried on the mouse pointer. Picking an item up copies it: the container keeps it until the
// server reports the move that the drop or the next press requests.
#include <cstdint>
#include <optional>

#include "shared/src/proto/records.hpp"

namespace engine::ecs {
class World;
}

namespace client {

// The container an item was picked up from.
enum class HeldFrom : uint8_t { Inventory, Equipment, TradeChest, HouseChest };

// Where the carried item came from: the container and its slot (for equipment, the EquipSlot index).
struct HeldSource {
    HeldFrom from = HeldFrom::Inventory;
    uint64_t index = 0;
    bool operator==(const HeldSource&) const = default;
};

// An item is carried exactly while `source` is set; `item` is none when the catalogue did not know the
// name at pick-up (the requests still name the source, with amount 0 where the carried amount counts).
struct HeldItem {
    std::optional<shared::proto::ItemStack> item;
    std::optional<HeldSource> source;

    bool carried() const { return source.has_value(); }
    void clear() {
        item.reset();
        source.reset();
    }
    bool operator==(const HeldItem&) const = default;
};

namespace slots {

// Every game frame: the held-item image sits 6 px right of and below the pointer.
void held_item_follow(engine::ecs::World& world);
// Every game frame: the image shows the carried item's icon, or is hidden; the icon is set once per
// change of the carried item's name.
void held_item_visual(engine::ecs::World& world);

}  // namespace slots
}  // namespace client
