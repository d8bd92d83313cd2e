#pragma once
// Item stacks and inventories: the records that hold items in bags, chests and corpses.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shared::inventory {

struct ItemStack {
    std::string name;        // catalogue key of the item
    int32_t amount = 0;
    int32_t stack_size = 0;  // most one slot holds of this item
    std::string type;        // ItemType name: "Food", "Currency", "Equipment", "Material" or "Deed"

    bool operator==(const ItemStack&) const = default;
};

struct Inventory {
    std::vector<std::optional<ItemStack>> slots;  // an absent entry is an empty slot
    uint64_t row_length = 0;                      // slots per row of the item window

    bool operator==(const Inventory&) const = default;
};

}  // namespace shared::inventory
