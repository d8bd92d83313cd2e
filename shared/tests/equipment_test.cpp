/*
 * Pins down the equipment rules in two groups: which slot an item may go into, and what worn items
 * do to damage, attack speed, armour and health. Most tests walk a table of inputs and expected
 * results and print the input when a row fails. Worn gear is passed as a map from slot key to item
 * name, so the cases can also hold unknown items and items in unsuitable slots. No state is shared
 * between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shared/src/equipment.hpp"

namespace {

using namespace shared::equipment;
using Slots = std::vector<EquipSlot>;
using S = EquipSlot;

TEST(EquipSlots, KeysLabelsAndLookup) {
    const char* keys[] = {"MainHand", "OffHand", "Head",  "Neck",    "Chest",   "Legs",
                          "Feet",     "Wrists",  "Hands", "Finger1", "Finger2", "Back"};
    const char* labels[] = {"Main Hand", "Off Hand", "Head",  "Neck",     "Chest",    "Legs",
                            "Feet",      "Wrists",   "Hands", "Finger 1", "Finger 2", "Back"};
    // Both arrays are indexed by the enumerator's number, so they need kEquipSlotCount entries in
    // enumerator order. Reordering EquipSlot fails here even if every key is still right.
    for (int i = 0; i < kEquipSlotCount; ++i) {
        const auto slot = static_cast<EquipSlot>(i);
        EXPECT_EQ(key(slot), keys[i]);
        EXPECT_EQ(label(slot), labels[i]);
        EXPECT_EQ(equip_slot_from_key(keys[i]), slot);
    }
    // Lookup is exact: a label, another letter case, a trailing space or a finger without its
    // number is no key.
    for (const char* bad : {"Finger", "", "mainhand", "Main Hand", "Back "}) {
        EXPECT_EQ(equip_slot_from_key(bad), std::nullopt) << bad;
    }
    // The slots run from 0 to 11, so 12 is the first value outside. Both functions answer such
    // values with an empty text.
    EXPECT_EQ(key(static_cast<EquipSlot>(12)), "");
    EXPECT_EQ(label(static_cast<EquipSlot>(255)), "");
}

TEST(EquipSlots, ValidSlotsByClass) {
    // The two kinds of "no" differ. An empty list means gear that this class may not use, such as
    // plate for a Rogue; nullopt means the item is not equipment or is not known at all. List
    // order counts as well: a Rogue's dagger offers the main hand before the off hand. An empty
    // class name still gets the main hand for a dagger.
    const struct {
        const char* item;
        const char* class_;
        std::optional<Slots> slots;
    } cases[] = {
        {"Plate_Head_20", "Rogue", Slots{}},
        {"Plate_Head_20", "Warrior", Slots{S::Head}},
        {"Studded_Head_20", "Rogue", Slots{S::Head}},
        {"Studded_Head_20", "Priest", Slots{}},
        {"Leather_Chest_04", "Priest", Slots{}},
        {"Cloth_Chest_04", "Priest", Slots{S::Chest}},
        {"Cloth_Chest_04", "Necromancer", Slots{S::Chest}},
        {"Leather_Chest_04", "warrior", Slots{}},  // classes are case-sensitive
        {"Dagger_08", "Rogue", Slots{S::MainHand, S::OffHand}},
        {"Dagger_08", "Warrior", Slots{S::MainHand}},
        {"Dagger_08", "Priest", Slots{}},
        {"Dagger_08", "", Slots{S::MainHand}},
        {"Staff_08", "Priest", Slots{S::MainHand}},
        {"Staff_08", "Warrior", Slots{S::MainHand}},
        {"Staff_08", "Rogue", Slots{}},
        {"Sword_08", "Warrior", Slots{S::MainHand}},
        {"Sword_08", "Rogue", Slots{}},
        {"Sword_08", "Priest", Slots{}},
        {"Shield_04", "Warrior", Slots{S::OffHand}},
        {"Shield_04", "Priest", Slots{}},
        {"Cloak_12", "Priest", Slots{S::Back}},
        {"Pickaxe_01", "Priest", Slots{S::MainHand}},
        {"Axe_01", "Rogue", Slots{S::MainHand}},
        {"Bread", "Warrior", std::nullopt},
        {"House_Deed", "Warrior", std::nullopt},
        {"No_Such_Item", "Warrior", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_equipment_slots_for(c.item, c.class_), c.slots) << c.item << " / " << c.class_;
    }
    // Without a class the dagger gets the main hand alone, the same answer as for an empty class
    // name above.
    EXPECT_EQ(valid_equipment_slots("Dagger_08"), Slots{S::MainHand});
    EXPECT_EQ(valid_equipment_slots("Bread"), std::nullopt);
    EXPECT_TRUE(can_equip_in_slot("Dagger_04", "Rogue", S::OffHand));
    EXPECT_FALSE(can_equip_in_slot("Dagger_04", "Warrior", S::OffHand));
    // An item with no slot list at all is simply refused, like one whose list lacks the slot.
    EXPECT_FALSE(can_equip_in_slot("Bread", "Warrior", S::MainHand));
}

TEST(EquipSlots, EmptySlotChoice) {
    const EquipmentMap none;
    const EquipmentMap dagger_main{{"MainHand", "Dagger_04"}};
    const EquipmentMap both_daggers{{"MainHand", "Dagger_04"}, {"OffHand", "Dagger_08"}};
    // A staff in the main hand also closes the off hand, which the rows using this map rely on.
    const EquipmentMap staff{{"MainHand", "Staff_04"}};
    // An item name that is not known still occupies its slot but does not close the off hand.
    const EquipmentMap unknown_main{{"MainHand", "Mystery"}};
    // Rows point at the maps above so that several can share one. With dagger_main, a Rogue's
    // second dagger that prefers the main hand finds it taken and goes to the off hand; with both
    // hands full there is no result. The staff row uses a Rogue, who could not wield a staff, so
    // the block follows from the worn item and not from the class.
    const struct {
        const EquipmentMap* eq;
        const char* item;
        const char* class_;
        std::optional<EquipSlot> preferred;
        std::optional<EquipSlot> result;
    } cases[] = {
        {&none, "Dagger_08", "Rogue", std::nullopt, S::MainHand},
        {&none, "Dagger_08", "Rogue", S::OffHand, S::OffHand},
        {&none, "Dagger_08", "Rogue", S::Head, S::MainHand},  // a preferred slot the item cannot use
        {&dagger_main, "Dagger_08", "Rogue", std::nullopt, S::OffHand},
        {&dagger_main, "Dagger_08", "Rogue", S::MainHand, S::OffHand},  // preferred but taken
        {&dagger_main, "Dagger_08", "Warrior", std::nullopt, std::nullopt},
        {&both_daggers, "Dagger_12", "Rogue", std::nullopt, std::nullopt},
        {&staff, "Dagger_08", "Rogue", S::OffHand, std::nullopt},
        {&staff, "Shield_04", "Warrior", std::nullopt, std::nullopt},
        {&unknown_main, "Shield_04", "Warrior", std::nullopt, S::OffHand},
        {&none, "Bread", "Warrior", std::nullopt, std::nullopt},
        {&none, "Sword_04", "Priest", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(empty_equipment_slot(*c.eq, c.item, c.class_, c.preferred), c.result)
            << c.item << " / " << c.class_;
    }
    EXPECT_TRUE(offhand_blocked(staff));
    EXPECT_FALSE(offhand_blocked(dagger_main));
    EXPECT_FALSE(offhand_blocked(unknown_main));
    // Only the main hand is consulted: a staff placed in the off hand blocks nothing.
    EXPECT_FALSE(offhand_blocked(EquipmentMap{{"OffHand", "Staff_04"}}));
}

TEST(EquipSlots, VendorSortAndMainHandImage) {
    // Several items may share a position, as three do at 2, and an unlisted item gets 999, which
    // sorts it behind the others here.
    const struct {
        const char* item;
        int64_t order;
    } cases[] = {
        {"Bread", 1},          {"Cheese", 2},          {"House_Deed", 2},
        {"GoldCoin", 2},       {"Pickaxe_01", 10},     {"Shield_04", 11},
        {"Plate_Head_20", 12}, {"Cloth_Chest_04", 14}, {"Leather_Hands_08", 18},
        {"Cloak_04", 21},      {"Unlisted", 999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vendor_sort_order(c.item), c.order) << c.item;
    EXPECT_EQ(main_hand_weapon_image({}), "Fist01");
    // The image name is the item name in lower case. An empty main hand, an unknown item there, or
    // a sword held only in the off hand gives the fist image instead.
    EXPECT_EQ(main_hand_weapon_image({{"MainHand", "Sword_12"}}), "sword_12");
    EXPECT_EQ(main_hand_weapon_image({{"MainHand", "Nope"}}), "Fist01");
    EXPECT_EQ(main_hand_weapon_image({{"OffHand", "Sword_12"}}), "Fist01");
}

// ---- stats ----

TEST(Stats, AttackStats) {
    using Dice = std::vector<DieGroup>;
    // A result is the flat damage followed by dice groups of count and sides, weapon dice first.
    // Strength adds its own value to the flat part and one d4 per full 5 points, so 4 gives no
    // die, 5 gives 1d4 and 12 gives 2d4. Sword_08 with strength 10 gives 10 + 12 = 22, the sword's
    // 4d4 and 2d4 from strength. Negative strength lowers the flat part but adds no dice: -50 with
    // Staff_20 is -20 and 10d4.
    const struct {
        int32_t strength;
        EquipmentMap eq;
        AttackStats result;
    } cases[] = {
        {4, {}, {4, {}}},
        {5, {}, {5, Dice{{1, 4}}}},
        {12, {}, {12, Dice{{2, 4}}}},
        {10, {{"MainHand", "Sword_08"}}, {22, Dice{{4, 4}, {2, 4}}}},
        {3, {{"MainHand", "Dagger_04"}, {"OffHand", "Dagger_04"}}, {3, Dice{{2, 4}, {2, 4}}}},
        {0, {{"MainHand", "Pickaxe_01"}}, {3, Dice{{1, 4}}}},
        {0, {{"OffHand", "Shield_20"}, {"Head", "Sword_20"}}, {0, {}}},  // only the hands count
        {7, {{"MainHand", "Unknown"}}, {7, Dice{{1, 4}}}},
        {-50, {{"MainHand", "Staff_20"}}, {-20, Dice{{10, 4}}}},
        // Extremes saturate instead of overflowing.
        {std::numeric_limits<int32_t>::max(),
         {{"MainHand", "Sword_20"}},
         {std::numeric_limits<int32_t>::max(), Dice{{10, 4}, {429496729, 4}}}},
        {std::numeric_limits<int32_t>::min(), {}, {std::numeric_limits<int32_t>::min(), {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(attack_stats(c.strength, c.eq), c.result) << c.strength;
}

TEST(Stats, DiceSuffixSpeedAndHealth) {
    // Groups are kept apart even when their sides match, and the text starts with a plus sign so
    // it can follow the flat damage directly.
    EXPECT_EQ(dice_suffix(std::vector<DieGroup>{{4, 4}, {2, 4}}), " + 4d4 + 2d4");
    EXPECT_EQ(dice_suffix(std::vector<DieGroup>{}), "");
    // Bare hands take 2 seconds per attack, and an unknown weapon falls back to the same value.
    EXPECT_EQ(weapon_attack_speed({}), 2.0f);
    EXPECT_EQ(weapon_attack_speed({{"MainHand", "Pickaxe_01"}}), 2.5f);
    EXPECT_EQ(weapon_attack_speed({{"MainHand", "Sword_04"}}), 2.5f);
    EXPECT_EQ(weapon_attack_speed({{"MainHand", "Staff_16"}}), 4.0f);
    EXPECT_EQ(weapon_attack_speed({{"MainHand", "Dagger_16"}}), 1.5f);
    EXPECT_EQ(weapon_attack_speed({{"MainHand", "Bogus"}}), 2.0f);
    // Ten health per point of vitality. The two lines after it check that the product stops at the
    // limits of int32_t instead of wrapping.
    EXPECT_EQ(max_health(5, {}), 50);
    EXPECT_EQ(max_health(std::numeric_limits<int32_t>::max(), {}), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(max_health(std::numeric_limits<int32_t>::min(), {}), std::numeric_limits<int32_t>::min());
    // Armour alone gives no extra health.
    EXPECT_EQ(max_health_bonus({{"Chest", "Plate_Chest_20"}}), 0);
}

TEST(Stats, StatsFor) {
    const Stats s = stats_for(10, 8, {{"MainHand", "Sword_08"}});
    EXPECT_EQ(s.strength, 10);
    EXPECT_EQ(s.vitality, 8);
    EXPECT_EQ(s.armor, 0);
    EXPECT_EQ(s.max_health, 80);
    EXPECT_EQ(s.base_damage, 22);
    EXPECT_EQ(s.dice, (std::vector<DieGroup>{{4, 4}, {2, 4}}));
    // Average damage over attack time: 4d4 averages 10 and 2d4 averages 5, so (22 + 10 + 5) / 2.5
    // = 14.8.
    EXPECT_FLOAT_EQ(s.dps, 14.8f);

    // Full plate warrior: every armour slot of level 20 plate, cloak and shield.
    const EquipmentMap plate{{"Head", "Plate_Head_20"}, {"Chest", "Plate_Chest_20"},
                             {"Legs", "Plate_Legs_20"}, {"Hands", "Plate_Hands_20"},
                             {"Feet", "Plate_Feet_20"}, {"Wrists", "Plate_Wrists_20"},
                             {"Back", "Cloak_20"},      {"OffHand", "Shield_20"},
                             {"MainHand", "Sword_20"},  {"Neck", "Not_An_Item"}};
    const Stats p = stats_for(1, 1, plate);
    // Eight armour pieces add up to 740. The sword and the unknown neck item leave the sum
    // unchanged.
    EXPECT_EQ(p.armor, 100 + 120 + 100 + 80 + 80 + 80 + 20 + 160);
    EXPECT_EQ(p.base_damage, 31);
    // Strength 1 is too low for a die of its own, so only the sword's 10d4 counts, with an average
    // of 25. The flat 31 is 30 from the sword and 1 from strength.
    EXPECT_FLOAT_EQ(p.dps, (25.0f + 31.0f) / 2.5f);

    // With no strength there is neither flat damage nor a die, so the quotient is exactly zero and
    // can be compared without tolerance.
    const Stats bare = stats_for(0, 0, {});
    EXPECT_EQ(bare.dps, 0.0f);
    EXPECT_EQ(bare.max_health, 0);

    // Flat damage already sits at the int32_t maximum, and 429496729d4 from strength averages over
    // a billion more. Adding them in 32 bits would overflow, so the result must be finite and also
    // positive.
    const Stats huge =
        stats_for(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), plate);
    EXPECT_TRUE(std::isfinite(huge.dps));
    EXPECT_GT(huge.dps, 0.0f);
}

}  // namespace
