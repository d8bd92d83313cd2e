/*
 * Adds, removes, counts and moves items across a vector of optional stacks, where a stack that
 * runs out is reset instead of being left at amount zero. Callers pass item names: adding looks
 * the item up in the catalogue and copies its stack size and type into the new stack, so moving
 * between slots needs no lookup. has_space_for predicts what add_item will manage, so their
 * arithmetic has to change together.
 */
#include "shared/src/inventory.hpp"

#include <algorithm>
#include <limits>

#include "shared/src/items.hpp"

namespace shared::inventory {

namespace {

// Amounts arrive from the server and may be anything; intermediate sums are kept in 64 bits and
// clamped back, so no rule overflows.
int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

base::Result<ItemStack, InventoryError> ItemStack::new_(std::string_view name, int32_t amount) {
    const items::ItemDef* def = items::item_by_name(name);
    if (!def) return base::err(InventoryError{InventoryError::NoSuchItem{std::string(name)}});
    return ItemStack{def->name, amount, def->stack_size, std::string(items::name(def->item_type))};
}

Inventory Inventory::new_(size_t slot_count, size_t row_length) {
    Inventory inv;
    inv.slots.resize(slot_count);
    inv.row_length = row_length;
    return inv;
}

int32_t Inventory::count_item(std::string_view name) const {
    int64_t total = 0;
    for (const auto& slot : slots) {
        if (slot && slot->name == name) total += slot->amount;
    }
    return clamp32(total);
}

bool Inventory::has_space_for(std::string_view name, int32_t amount) const {
    const items::ItemDef* def = items::item_by_name(name);
    if (!def || slots.empty()) return false;
    // Held in 64 bits so that s - slot->amount cannot overflow even when a stack's amount is
    // negative.
    const int64_t s = def->stack_size;
    int64_t left = amount;
    for (const auto& slot : slots) {
        if (left <= 0) break;
        if (!slot) {
            left -= std::min(s, left);
        } else if (slot->name == name && slot->amount < s) {
            left -= std::min(s - slot->amount, left);
        }
    }
    return left <= 0;
}

base::Result<void, InventoryError> Inventory::add_item(std::string_view name, int32_t amount) {
    if (amount <= 0) return {};
    const items::ItemDef* def = items::item_by_name(name);
    if (!def) return base::err(InventoryError{InventoryError::NoSuchItem{std::string(name)}});
    const int64_t s = def->stack_size;
    int64_t left = amount;
    for (auto& slot : slots) {
        if (slot && slot->name == name && slot->amount < s) {
            const int64_t put = std::min(s - slot->amount, left);
            slot->amount = clamp32(slot->amount + put);
            left -= put;
            // Leaving here once nothing is left keeps the second pass from putting a stack of
            // amount 0 into an empty slot.
            if (left <= 0) return {};
        }
    }
    // With stack size 20, one slot holding 15, one empty, and 30 to add: the first pass puts 5,
    // this one puts 20, and NoSpace reports 5.
    for (auto& slot : slots) {
        if (!slot) {
            const int64_t put = std::min(s, left);
            slot =
                ItemStack{def->name, clamp32(put), def->stack_size, std::string(items::name(def->item_type))};
            left -= put;
            if (left <= 0) return {};
        }
    }
    return base::err(InventoryError{InventoryError::NoSpace{std::string(name), clamp32(left)}});
}

bool Inventory::remove_item(std::string_view name, int32_t amount) {
    if (amount <= 0) return true;
    int64_t left = amount;
    for (auto& slot : slots) {
        if (!slot || slot->name != name) continue;
        // Strictly less: taking exactly the whole stack goes on to the reset, so no stack of
        // amount 0 stays behind.
        if (left < slot->amount) {
            slot->amount = clamp32(slot->amount - left);
            return true;
        }
        left -= slot->amount;
        slot.reset();
        if (left <= 0) return true;
    }
    return false;
}

int32_t Inventory::remove_from_slot(size_t slot, int32_t amount) {
    if (amount <= 0 || slot >= slots.size() || !slots[slot]) return 0;
    auto& stack = slots[slot];
    if (amount < stack->amount) {
        stack->amount -= amount;
        return amount;
    }
    const int32_t had = stack->amount;
    stack.reset();
    return had;
}

void Inventory::move_between_slots(size_t from, size_t to, int32_t amount) {
    if (from == to || from >= slots.size() || to >= slots.size() || !slots[from]) return;
    auto& src = slots[from];
    auto& dst = slots[to];
    const int32_t n = std::min(amount, src->amount);
    if (n < 1) return;
    auto take = [&src](int32_t k) {
        src->amount -= k;  // 1 <= k <= src->amount, no overflow
        if (src->amount <= 0) src.reset();
    };
    if (!dst) {
        // Copied before take runs, because take resets the source slot when the whole stack goes.
        ItemStack moved = *src;
        moved.amount = n;
        dst = std::move(moved);
        take(n);
    } else if (dst->name == src->name) {
        // With a limit of 100, moving 30 onto 90 finds room for 10, and 20 stay in the source
        // slot.
        const int64_t room = int64_t{src->stack_size} - dst->amount;
        if (room <= 0) return;
        const int32_t k = static_cast<int32_t>(std::min<int64_t>(room, n));
        dst->amount += k;  // k <= room keeps the sum at most stack_size
        take(k);
    } else if (amount >= src->amount) {
        // Different items trade places only when the whole source stack was asked for; a smaller
        // amount changes nothing, as one slot cannot hold two kinds.
        std::swap(src, dst);
    }
}

}  // namespace shared::inventory
