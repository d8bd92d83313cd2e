/*
 * Pins down how an inventory stores, adds, removes and moves item stacks. A test draws its
 * starting slots as a literal with bag, runs one or more operations, then checks the returned
 * value or error and the slots left behind, often through picture, which reduces them to name and
 * amount pairs. Each test builds its own inventories, so none depends on another having run. The
 * expected numbers rest on the stack sizes in the item catalogue: 20 for Bread and Cheese, 99 for
 * Log_01, 100 for GoldCoin and 1 for gear.
 */
#include <gtest/gtest.h>

#include <limits>

#include "shared/src/inventory.hpp"

namespace {

using namespace shared::inventory;

// ItemStack::new_ returns a result that may hold an error instead of a stack. Throwing here makes
// a mistyped name fail the test instead of reading a value that is not there.
ItemStack stack(const char* name, int32_t amount) {
    auto s = ItemStack::new_(name, amount);
    if (!s) throw std::runtime_error("no such item");
    return s.value();
}

// An inventory from a slot picture: {name, amount} per slot, {} for an empty slot.
Inventory bag(std::initializer_list<std::optional<std::pair<const char*, int32_t>>> picture) {
    Inventory inv = Inventory::new_(picture.size(), 4);
    size_t i = 0;
    for (const auto& p : picture) {
        // Writes the slot directly instead of going through add_item, so a test can start from
        // split or partly filled stacks that adding would have merged.
        if (p) inv.slots[i] = stack(p->first, p->second);
        ++i;
    }
    return inv;
}

using Slot = std::optional<std::pair<std::string, int32_t>>;
// Keeps only name and amount. Stack size and type are dropped, so a test that cares about those
// compares the slot's ItemStack itself.
std::vector<Slot> picture(const Inventory& inv) {
    std::vector<Slot> out;
    for (const auto& s : inv.slots)
        out.push_back(s ? Slot{{s->name, s->amount}} : Slot{});
    return out;
}
Slot has(const char* name, int32_t amount) {
    return Slot{{name, amount}};
}

TEST(ItemStack, New) {
    const auto bread = ItemStack::new_("Bread", 5);
    ASSERT_TRUE(bread.ok());
    EXPECT_EQ(bread.value(), (ItemStack{"Bread", 5, 20, "Food"}));
    // A negative amount is stored as given; the stack size and type come from the name.
    EXPECT_EQ(stack("Plate_Chest_20", -3), (ItemStack{"Plate_Chest_20", -3, 1, "Equipment"}));
    EXPECT_EQ(stack("Log_01", 1000).type, "Material");
    const auto missing = ItemStack::new_("Copper Coin", 1);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), InventoryError{InventoryError::NoSuchItem{"Copper Coin"}});
}

TEST(Inventory, NewAndCount) {
    const Inventory inv = Inventory::new_(16, 4);
    EXPECT_EQ(inv.slots.size(), 16u);
    EXPECT_EQ(inv.row_length, 4u);
    EXPECT_EQ(inv.count_item("Bread"), 0);
    EXPECT_EQ(bag({{{"Log_01", 4}}, {}, {{"Log_01", 3}}, {{"Bread", 2}}}).count_item("Log_01"), 7);
    // Hostile amounts from the server saturate instead of overflowing.
    Inventory big = bag({{{"Log_01", 1}}, {{"Log_01", 1}}});
    // Two maximum amounts add up to 4294967294, about twice what int32_t can hold.
    big.slots[0]->amount = std::numeric_limits<int32_t>::max();
    big.slots[1]->amount = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(big.count_item("Log_01"), std::numeric_limits<int32_t>::max());
}

TEST(Inventory, HasSpaceFor) {
    // Slot 0 has room for 5 more Bread and the empty slot for 20, so 25 fits and 26 does not.
    // Cheese can use only the empty slot, hence its limit of 20.
    const Inventory two = bag({{{"Bread", 15}}, {}});
    const struct {
        const Inventory* inv;
        const char* name;
        int32_t amount;
        bool result;
    } cases[] = {
        {&two, "Bread", 25, true},   {&two, "Bread", 26, false}, {&two, "Cheese", 20, true},
        {&two, "Cheese", 21, false}, {&two, "Bread", 0, true},   {&two, "Bread", -5, true},
        {&two, "Nope", 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.inv->has_space_for(c.name, c.amount), c.result) << c.name << c.amount;
    // With no slots at all even an amount of 0 is refused, whereas the full inventory below, which
    // does have slots, accepts 0.
    const Inventory none = Inventory::new_(0, 0);
    EXPECT_FALSE(none.has_space_for("Bread", 0));
    const Inventory full = bag({{{"Bread", 20}}, {{"Sword_04", 1}}});
    EXPECT_FALSE(full.has_space_for("Bread", 1));
    EXPECT_FALSE(full.has_space_for("Sword_04", 1));  // stack size 1: no topping up
    EXPECT_TRUE(full.has_space_for("Sword_04", 0));
    // Two empty slots take 198 logs, far below the amount asked for.
    const Inventory huge = bag({{}, {}});
    EXPECT_FALSE(huge.has_space_for("Log_01", std::numeric_limits<int32_t>::max()));
}

TEST(Inventory, AddItem) {
    Inventory inv = bag({{{"Bread", 15}}, {}});
    // A shortfall is not rolled back: 5 go onto the stack of 15, 20 fill the empty slot, and the
    // error carries the 5 left over.
    const auto r = inv.add_item("Bread", 30);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), InventoryError{(InventoryError::NoSpace{"Bread", 5})});
    EXPECT_EQ(picture(inv), (std::vector<Slot>{has("Bread", 20), has("Bread", 20)}));
    EXPECT_EQ(inv.count_item("Bread"), 40);

    // Tops up every partial stack before using an empty slot.
    Inventory spread = bag({{}, {{"Log_01", 90}}, {{"Bread", 1}}, {{"Log_01", 98}}});
    // Slot 1 takes 9 and slot 3 takes 1 to reach 99; the remaining 5 land in slot 0, although it
    // comes first.
    EXPECT_TRUE(spread.add_item("Log_01", 15).ok());
    EXPECT_EQ(picture(spread),
              (std::vector<Slot>{has("Log_01", 5), has("Log_01", 99), has("Bread", 1), has("Log_01", 99)}));

    // Unstackable items take one slot each.
    Inventory gear = bag({{}, {{"Bread", 1}}, {}, {}});
    // Three slots are free, so three swords are placed and the error reports the fourth.
    const auto g = gear.add_item("Sword_08", 4);
    EXPECT_EQ(g.error(), InventoryError{(InventoryError::NoSpace{"Sword_08", 1})});
    EXPECT_EQ(gear.count_item("Sword_08"), 3);
    EXPECT_EQ(*gear.slots[0], (ItemStack{"Sword_08", 1, 1, "Equipment"}));

    Inventory same = bag({{{"Bread", 3}}});
    EXPECT_TRUE(same.add_item("Bread", 0).ok());
    EXPECT_TRUE(same.add_item("Bread", -7).ok());
    EXPECT_TRUE(same.add_item("Nope", 0).ok());  // nothing to add is success before the name is checked
    EXPECT_EQ(same.add_item("Nope", 1).error(), InventoryError{InventoryError::NoSuchItem{"Nope"}});
    EXPECT_EQ(picture(same), (std::vector<Slot>{has("Bread", 3)}));

    Inventory empty = Inventory::new_(0, 0);
    EXPECT_EQ(empty.add_item("Bread", 1).error(), InventoryError{(InventoryError::NoSpace{"Bread", 1})});
    // Three slots of 100 coins hold 300; the rest comes back in the error.
    Inventory many = Inventory::new_(3, 3);
    EXPECT_EQ(
        many.add_item("GoldCoin", std::numeric_limits<int32_t>::max()).error(),
        InventoryError{(InventoryError::NoSpace{"GoldCoin", std::numeric_limits<int32_t>::max() - 300})});
}

TEST(Inventory, RemoveItem) {
    Inventory logs = bag({{{"Log_01", 4}}, {{"Bread", 1}}, {{"Log_01", 3}}});
    // Only 7 logs are there. The call returns false yet still takes them, so a caller must not
    // read false as "nothing changed".
    EXPECT_FALSE(logs.remove_item("Log_01", 10));
    EXPECT_EQ(logs.count_item("Log_01"), 0);
    EXPECT_EQ(picture(logs), (std::vector<Slot>{{}, has("Bread", 1), {}}));

    Inventory inv = bag({{{"Log_01", 4}}, {{"Log_01", 3}}, {{"Log_01", 9}}});
    // Removal runs in slot order: slot 0 gives its 4 and empties, slot 1 gives 1 and keeps 2, slot
    // 2 is not reached.
    EXPECT_TRUE(inv.remove_item("Log_01", 5));
    EXPECT_EQ(picture(inv), (std::vector<Slot>{{}, has("Log_01", 2), has("Log_01", 9)}));
    EXPECT_TRUE(inv.remove_item("Log_01", 2));  // exactly a stack: the slot empties
    EXPECT_EQ(picture(inv), (std::vector<Slot>{{}, {}, has("Log_01", 9)}));
    // Zero and negative amounts succeed without touching a slot, even for an item the inventory
    // lacks.
    EXPECT_TRUE(inv.remove_item("Log_01", 0));
    EXPECT_TRUE(inv.remove_item("Bread", -1));
    EXPECT_FALSE(inv.remove_item("Bread", 1));
    EXPECT_EQ(inv.count_item("Log_01"), 9);
}

TEST(Inventory, RemoveFromSlot) {
    Inventory inv = bag({{{"Bread", 12}}, {}});
    EXPECT_EQ(inv.remove_from_slot(0, 5), 5);
    EXPECT_EQ(inv.slots[0]->amount, 7);
    EXPECT_EQ(inv.remove_from_slot(0, 99), 7);
    EXPECT_FALSE(inv.slots[0]);
    EXPECT_EQ(inv.remove_from_slot(0, 1), 0);
    EXPECT_EQ(inv.remove_from_slot(1, 1), 0);
    // Index 2 is one past the end. The largest size_t would wrap to 0 if a bounds test added one
    // to it.
    EXPECT_EQ(inv.remove_from_slot(2, 1), 0);
    EXPECT_EQ(inv.remove_from_slot(std::numeric_limits<size_t>::max(), 1), 0);
    Inventory one = bag({{{"Bread", 3}}});
    EXPECT_EQ(one.remove_from_slot(0, 0), 0);
    EXPECT_EQ(one.remove_from_slot(0, -4), 0);
    EXPECT_EQ(one.slots[0]->amount, 3);
}

TEST(Inventory, MoveBetweenSlots) {
    using Pic = std::vector<Slot>;
    // The amount is capped at what the source holds, so 50 moves 10. A merge stops at the stack
    // size: 10 onto 15 moves 5 and leaves 5. Different items swap only when the whole stack is
    // moved; a partial move onto another item changes nothing.
    const struct {
        const char* what;
        Inventory inv;
        size_t from, to;
        int32_t amount;
        Pic after;
    } cases[] = {
        {"split onto empty", bag({{{"Bread", 10}}, {}}), 0, 1, 7, Pic{has("Bread", 3), has("Bread", 7)}},
        {"whole onto empty", bag({{{"Bread", 10}}, {}}), 0, 1, 50, Pic{{}, has("Bread", 10)}},
        {"merge up to stack size", bag({{{"Bread", 10}}, {{"Bread", 15}}}), 0, 1, 10,
         Pic{has("Bread", 5), has("Bread", 20)}},
        {"merge all", bag({{{"Bread", 4}}, {{"Bread", 15}}}), 0, 1, 4, Pic{{}, has("Bread", 19)}},
        {"merge into full", bag({{{"Bread", 4}}, {{"Bread", 20}}}), 0, 1, 4,
         Pic{has("Bread", 4), has("Bread", 20)}},
        {"swap whole", bag({{{"Bread", 10}}, {{"Cheese", 2}}}), 0, 1, 10,
         Pic{has("Cheese", 2), has("Bread", 10)}},
        {"partial onto other", bag({{{"Bread", 10}}, {{"Cheese", 2}}}), 0, 1, 5,
         Pic{has("Bread", 10), has("Cheese", 2)}},
        {"same slot", bag({{{"Bread", 10}}, {}}), 0, 0, 5, Pic{has("Bread", 10), {}}},
        {"from empty", bag({{}, {{"Bread", 1}}}), 0, 1, 5, Pic{{}, has("Bread", 1)}},
        {"zero", bag({{{"Bread", 10}}, {}}), 0, 1, 0, Pic{has("Bread", 10), {}}},
        {"negative", bag({{{"Bread", 10}}, {}}), 0, 1, -3, Pic{has("Bread", 10), {}}},
        {"to out of range", bag({{{"Bread", 10}}, {}}), 0, 2, 5, Pic{has("Bread", 10), {}}},
        {"from out of range", bag({{{"Bread", 10}}, {}}), 9, 0, 5, Pic{has("Bread", 10), {}}},
        {"huge index", bag({{{"Bread", 10}}, {}}), 0, std::numeric_limits<size_t>::max(), 5,
         Pic{has("Bread", 10), {}}},
    };
    // Taken by value because the table is const and the move changes the inventory.
    for (auto c : cases) {
        c.inv.move_between_slots(c.from, c.to, c.amount);
        EXPECT_EQ(picture(c.inv), c.after) << c.what;
    }
    // A split copies the stack's other fields.
    Inventory inv = bag({{{"Stone_01", 50}}, {}});
    inv.move_between_slots(0, 1, 20);
    EXPECT_EQ(*inv.slots[1], (ItemStack{"Stone_01", 20, 99, "Material"}));
}

}  // namespace
