#pragma once
// Item stacks and inventories: the records that hold items in bags, chests and corpses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace shared::inventory {

// Why items could not be put into an inventory or a stack could not be made.
struct InventoryError {
    struct NoSuchItem {
        std::string name;
        bool operator==(const NoSuchItem&) const = default;
    };
    struct NoSpace {
        std::string name;
        int32_t leftover = 0;  // the amount that did not fit
        bool operator==(const NoSpace&) const = default;
    };
    std::variant<NoSuchItem, NoSpace> kind;

    bool operator==(const InventoryError&) const = default;
};

struct ItemStack;
struct Inventory;

struct ItemStack {
    std::string name;  // catalogue key of the item
    int32_t amount = 0;
    int32_t stack_size = 0;  // most one slot holds of this item
    std::string type;        // ItemType name: "Food", "Currency", "Equipment", "Material" or "Deed"

    // A stack of the named item with any amount; stack size and type come from the catalogue.
    static base::Result<ItemStack, InventoryError> new_(std::string_view name, int32_t amount);

    bool operator==(const ItemStack&) const = default;
};

struct Inventory {
    std::vector<std::optional<ItemStack>> slots;  // an absent entry is an empty slot
    uint64_t row_length = 0;                      // slots per row of the item window

    static Inventory new_(size_t slot_count, size_t row_length);

    // Sum of the amounts of every stack of that name (saturating).
    int32_t count_item(std::string_view name) const;
    // Whether `amount` more of the item would fit, topping up stacks and filling empty slots.
    bool has_space_for(std::string_view name, int32_t amount) const;
    // Tops up stacks of the item, then fills empty slots. On NoSpace what fitted stays placed.
    base::Result<void, InventoryError> add_item(std::string_view name, int32_t amount);
    // Takes from the stacks of the item in slot order; false when fewer were held (those are gone).
    bool remove_item(std::string_view name, int32_t amount);
    // Takes up to `amount` from one slot; returns how many were taken.
    int32_t remove_from_slot(size_t slot, int32_t amount);
    // Splits onto an empty slot, merges onto the same item, or swaps a whole stack with another item.
    void move_between_slots(size_t from, size_t to, int32_t amount);

    bool operator==(const Inventory&) const = default;
};

}  // namespace shared::inventory
