/*
 * Holds the item catalogue to its exact contents, then checks what is computed from it: prices,
 * drop pools and tooltips. The catalogue is ten base items followed by 205 generated pieces of
 * gear, and both the order and the address of an entry matter, since lookups hand out pointers
 * into it. The base items are compared with a written-out table, the gear with the generation
 * rules restated in loops. The price and tooltip tests fetch entries by name through get, so they
 * build on the lookup tested earlier.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "shared/src/items.hpp"

namespace {

using namespace shared::items;

// Returns the catalogue's own entry, not a copy. An unknown name throws, which fails the test with
// that name in the message instead of dereferencing null.
const ItemDef& get(std::string_view name) {
    const ItemDef* def = item_by_name(name);
    if (!def) throw std::runtime_error("missing item " + std::string(name));
    return *def;
}

// 215 is 10 base items plus 5 tiers of 41 pieces: 6 armour kinds times 6 slots, and 5 more for
// cloak, shield, sword, dagger and staff.
TEST(Catalogue, SizeOrderAndUniqueNames) {
    const auto all = all_items();
    ASSERT_EQ(all.size(), 215u);
    const char* base[] = {"Bread",    "Cheese", "GoldCoin",   "Pickaxe_01",  "Axe_01",
                          "Stone_01", "Log_01", "House_Deed", "Chapel_Deed", "Tavern_Deed"};
    // The first ten entries stand in the same order as the ItemKind enumerators, which is why the
    // index can be cast to the kind. Reordering either one breaks this.
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(all[i].name, base[i]);
        EXPECT_EQ(all[i].item_kind, static_cast<ItemKind>(i));
    }
    std::set<std::string> names;
    for (const ItemDef& d : all) {
        // insert reports false in second when the name is already in the set, so a duplicate fails
        // here.
        EXPECT_TRUE(names.insert(d.name).second) << d.name;
        EXPECT_EQ(d.dice_sides, 4) << d.name;
        EXPECT_EQ(d.health_bonus, 0) << d.name;
        // Compares addresses: the lookup must lead to this very element, which also needs
        // all_items to give a view of the catalogue instead of a copy.
        EXPECT_EQ(item_by_name(d.name), &d) << d.name;
    }
    EXPECT_EQ(gen_gear().size(), 205u);
}

TEST(Catalogue, BaseItems) {
    struct Case {
        const char* name;
        const char* display;
        const char* image;
        ItemType type;
        int32_t stack;
        std::optional<std::string> slot;
        std::optional<std::string> action;
        size_t description_lines;
        int32_t bonus;
        int32_t dice;
    };
    // Fields are positional, and {} in the slot or action column means the optional is unset. The
    // image is spelled out because it follows no single rule here: Pickaxe_01 becomes lower case,
    // Stone_01 stays as it is, and House_Deed loses its underscore.
    const Case cases[] = {
        {"Bread", "Bread", "Bread", ItemType::Food, 20, {}, "food_buff", 1, 0, 0},
        {"Cheese", "Cheese", "Cheese", ItemType::Food, 20, {}, "food_buff", 1, 0, 0},
        {"GoldCoin", "GoldCoin", "GoldCoin", ItemType::Currency, 100, {}, {}, 2, 0, 0},
        {"Pickaxe_01", "Pickaxe", "pickaxe_01", ItemType::Equipment, 1, "MainHand", {}, 0, 3, 1},
        {"Axe_01", "Axe", "axe_01", ItemType::Equipment, 1, "MainHand", {}, 0, 3, 1},
        {"Stone_01", "Stone", "Stone_01", ItemType::Material, 99, {}, {}, 1, 0, 0},
        {"Log_01", "Log", "Log_01", ItemType::Material, 99, {}, {}, 1, 0, 0},
        {"House_Deed", "House Deed", "HouseDeed", ItemType::Deed, 1, {}, "place_house", 3, 0, 0},
        {"Chapel_Deed", "Chapel Deed", "ChapelDeed", ItemType::Deed, 1, {}, "place_house", 3, 0, 0},
        {"Tavern_Deed", "Tavern Deed", "TavernDeed", ItemType::Deed, 1, {}, "place_house", 3, 0, 0},
    };
    for (const Case& c : cases) {
        // Adds the item's name to any failure in this loop body, since the comparisons below do
        // not print it themselves.
        SCOPED_TRACE(c.name);
        const ItemDef& d = get(c.name);
        EXPECT_EQ(d.display_name, c.display);
        EXPECT_EQ(d.image, c.image);
        EXPECT_EQ(d.item_type, c.type);
        EXPECT_EQ(d.stack_size, c.stack);
        // The stackable flag has no column of its own because it must agree with the stack size:
        // true for 20, false for 1.
        EXPECT_EQ(d.stackable, c.stack > 1);
        EXPECT_EQ(d.equip_slot, c.slot);
        EXPECT_EQ(d.use_action, c.action);
        EXPECT_EQ(d.description.size(), c.description_lines);
        EXPECT_EQ(d.damage_bonus, c.bonus);
        EXPECT_EQ(d.dice_count, c.dice);
        EXPECT_EQ(d.item_level, 0);
        EXPECT_EQ(d.armor, 0);
        EXPECT_FALSE(d.hand_kind);
        EXPECT_FALSE(d.armor_kind);
        EXPECT_FALSE(d.two_handed);
    }
    EXPECT_EQ(get("Tavern_Deed").description[1], "7x4 on grass, next to a road.");
    EXPECT_EQ(get("GoldCoin").description[1], "Right-click : convert the stack to copper (1:1).");
}

// Every tier of every generated piece, checked against the generator's rules written out again.
TEST(Catalogue, EveryGeneratedItem) {
    // These arrays are indexed by the loop counters below. The order of kinds must match
    // ArmorKind, because the counter is cast to it.
    const char* tiers[] = {"Simple", "Sturdy", "Fine", "Superior", "Masterwork"};
    const int levels[] = {4, 8, 12, 16, 20};
    const char* kinds[] = {"Cloth", "Leather", "Studded", "Chain", "Splint", "Plate"};
    const char* kind_display[] = {"Cloth", "Leather", "Studded Leather", "Chainmail", "Splint Mail", "Plate"};
    const char* slots[] = {"Head", "Chest", "Legs", "Hands", "Feet", "Wrists"};
    // Rows are slots and columns are armour kinds; armour is level times factor divided by 2.
    // Plate_Chest_20 uses row 1, column 5: 20 * 12 / 2 = 120. Cloth_Head_04 gives 4 * 1 / 2 = 2.
    const int factor[6][6] = {{1, 3, 4, 6, 8, 10}, {3, 5, 6, 8, 9, 12}, {2, 3, 4, 6, 8, 10},
                              {1, 2, 4, 5, 7, 8},  {1, 2, 4, 5, 7, 8},  {1, 2, 4, 5, 7, 8}};
    const auto all = all_items();
    // Starts just past the base items and then moves on by one per piece, so the nesting of the
    // loops is itself the expected order: tier, then kind, then slot, then the five held or worn
    // pieces. Plate_Chest_20 is at 10 + 4 * 41 + 5 * 6 + 1 = 205.
    size_t index = 10;
    for (int t = 0; t < 5; ++t) {
        const int L = levels[t];
        char lv[4];
        // Pads the level to two digits, so 4 becomes "04" as in Cloth_Head_04.
        std::snprintf(lv, sizeof lv, "%02d", L);
        for (int k = 0; k < 6; ++k) {
            for (int s = 0; s < 6; ++s) {
                const std::string name = std::string(kinds[k]) + "_" + slots[s] + "_" + lv;
                SCOPED_TRACE(name);
                const ItemDef& d = all[index++];
                EXPECT_EQ(d.name, name);
                // Only the start is compared, because the last word depends on the piece, such as
                // Hood or Cuirass. The Lookups test spells out a few full names.
                EXPECT_TRUE(d.display_name.starts_with(std::string(tiers[t]) + " " + kind_display[k] + " "));
                EXPECT_EQ(d.equip_slot, slots[s]);
                EXPECT_EQ(d.armor, L * factor[s][k] / 2);
                EXPECT_EQ(d.armor_kind, static_cast<ArmorKind>(k));
                EXPECT_EQ(d.item_level, L);
                EXPECT_FALSE(d.hand_kind);
                EXPECT_EQ(d.dice_count, 0);
                EXPECT_EQ(d.item_type, ItemType::Equipment);
                EXPECT_EQ(d.item_kind, ItemKind::Gear);
            }
        }
        struct Held {
            const char* prefix;
            const char* slot;
            int armor, bonus, dice;
            std::optional<HandKind> hand;
            bool two_handed;
        };
        // Built anew for each tier because the numbers depend on L. At level 20 a sword has a
        // bonus of 3 * 20 / 2 = 30 and 10 dice; the dagger has the same dice but no bonus, and
        // only the staff is two-handed.
        const Held held[] = {
            {"Cloak", "Back", L, 0, 0, std::nullopt, false},
            {"Shield", "OffHand", 8 * L, 0, 0, HandKind::Shield, false},
            {"Sword", "MainHand", 0, 3 * L / 2, L / 2, HandKind::Sword, false},
            {"Dagger", "MainHand", 0, 0, L / 2, HandKind::Dagger, false},
            {"Staff", "MainHand", 0, 3 * L / 2, L / 2, HandKind::Staff, true},
        };
        for (const Held& h : held) {
            const std::string name = std::string(h.prefix) + "_" + lv;
            SCOPED_TRACE(name);
            const ItemDef& d = all[index++];
            EXPECT_EQ(d.name, name);
            EXPECT_EQ(d.display_name, std::string(tiers[t]) + " " + h.prefix);
            EXPECT_EQ(d.equip_slot, h.slot);
            EXPECT_EQ(d.armor, h.armor);
            EXPECT_EQ(d.damage_bonus, h.bonus);
            EXPECT_EQ(d.dice_count, h.dice);
            EXPECT_EQ(d.hand_kind, h.hand);
            EXPECT_EQ(d.two_handed, h.two_handed);
            EXPECT_FALSE(d.armor_kind);
            EXPECT_EQ(d.item_level, L);
        }
    }
    // Shows that the loops used up the whole catalogue, so no extra entry can hide at the end.
    EXPECT_EQ(index, all.size());
    for (size_t i = 10; i < all.size(); ++i) {
        const ItemDef& d = all[i];
        std::string lower = d.name;
        // tolower is undefined for negative values other than EOF, and char may be signed, hence
        // the cast to unsigned char.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(d.image, lower);
        EXPECT_EQ(d.stack_size, 1);
        EXPECT_FALSE(d.stackable);
        EXPECT_FALSE(d.use_action);
        EXPECT_TRUE(d.description.empty());
    }
}

TEST(Catalogue, Lookups) {
    EXPECT_EQ(get("Cloth_Head_04").display_name, "Simple Cloth Hood");
    EXPECT_EQ(get("Cloth_Head_04").armor, 2);
    EXPECT_EQ(get("Cloth_Head_04").image, "cloth_head_04");
    EXPECT_EQ(get("Plate_Chest_20").display_name, "Masterwork Plate Cuirass");
    EXPECT_EQ(get("Plate_Chest_20").armor, 120);
    EXPECT_EQ(get("Leather_Head_08").armor, 12);
    EXPECT_EQ(get("Studded_Wrists_20").display_name, "Masterwork Studded Leather Bracers");
    EXPECT_EQ(get("Shield_12").armor, 96);
    EXPECT_EQ(get("Sword_20").damage_bonus, 30);
    EXPECT_EQ(get("Sword_20").dice_count, 10);
    EXPECT_EQ(get("Dagger_04").damage_bonus, 0);
    EXPECT_EQ(get("Dagger_04").dice_count, 2);
    EXPECT_EQ(get("Staff_04").damage_bonus, 6);
    EXPECT_TRUE(get("Staff_04").two_handed);
    EXPECT_EQ(get("Cloak_16").display_name, "Superior Cloak");
    EXPECT_EQ(get("Cloak_16").equip_slot, "Back");
    EXPECT_EQ(get("Cloak_16").armor, 16);
    // Names match exactly: other letter case, a level without its leading zero and a trailing
    // space all give null.
    for (const char* missing : {"bread", "Cloth_Head_4", "", "Bread ", "Copper Coin"}) {
        EXPECT_EQ(item_by_name(missing), nullptr) << missing;
    }
}

TEST(Catalogue, FirstUseFromManyThreads) {
    // The catalogue is built once even when first touched from several threads at the same time.
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates while they write, and each
    // thread has an element to itself.
    std::vector<const ItemDef*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value, because the loop changes it while threads may still be
        // starting.
        threads.emplace_back([&seen, i] { seen[i] = item_by_name("Staff_20"); });
    }
    for (auto& t : threads)
        t.join();
    // Equal pointers mean that the threads all saw the same catalogue. Reading seen is free of
    // races only because the joins come first.
    for (const ItemDef* d : seen)
        EXPECT_EQ(d, seen[0]);
    EXPECT_NE(seen[0], nullptr);
}

TEST(Catalogue, EnumerationNames) {
    EXPECT_EQ(name(ItemType::Material), "Material");
    EXPECT_EQ(name(HandKind::Staff), "Staff");
    EXPECT_EQ(name(ArmorKind::Studded), "Studded");
    EXPECT_EQ(display_name(ArmorKind::Splint), "Splint Mail");
    // A value that no enumerator has gives an empty name.
    EXPECT_EQ(name(static_cast<HandKind>(200)), "");
}

// ---- prices ----

TEST(Prices, VendorPrice) {
    // Within a tier the numbers scale from the dagger. At level 4 it costs 10, the sword one and a
    // half times that (15), the staff double (20) and the shield 8/3, cut from 26.67 to 26. Armour
    // goes by its factor over 6, rounded to nearest: Cloth_Head_04 is 10 / 6 = 1.67, so 2. Base
    // items are worth 0.
    const struct {
        const char* name;
        int64_t price;
    } cases[] = {
        {"Cloth_Head_04", 2},      {"Plate_Head_20", 25000}, {"Leather_Head_08", 50},
        {"Plate_Chest_16", 5000},  {"Plate_Chest_04", 20},   {"Bread", 0},
        {"GoldCoin", 0},           {"Pickaxe_01", 0},        {"House_Deed", 0},
        {"Chapel_Deed", 0},        {"Tavern_Deed", 0},       {"Sword_04", 15},
        {"Shield_04", 26},         {"Staff_04", 20},         {"Dagger_04", 10},
        {"Cloak_04", 10},          {"Sword_08", 150},        {"Shield_08", 266},
        {"Staff_08", 200},         {"Cloth_Head_08", 17},    {"Shield_12", 1333},
        {"Cloth_Head_12", 83},     {"Shield_16", 6666},      {"Cloth_Head_16", 417},
        {"Sword_20", 22500},       {"Shield_20", 40000},     {"Staff_20", 30000},
        {"Dagger_20", 15000},      {"Cloak_20", 15000},      {"Cloth_Head_20", 2500},
        {"Plate_Chest_20", 30000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vendor_price(get(c.name)), c.price) << c.name;
}

TEST(Prices, SellAnchorAndTables) {
    EXPECT_EQ(item_sell_anchor("Bread"), 1);
    EXPECT_EQ(item_sell_anchor("Pickaxe_01"), 20);
    // No anchor and an anchor of 0 are different answers: GoldCoin has none, while House_Deed
    // below has 0.
    EXPECT_EQ(item_sell_anchor("GoldCoin"), std::nullopt);
    // This name and the next two are not in the catalogue, yet they still have an anchor.
    EXPECT_EQ(item_sell_anchor("Sword_Steel_01"), 500);
    EXPECT_EQ(item_sell_anchor("Bracers_Copper_01"), 10);
    EXPECT_EQ(item_sell_anchor("Helmet_Iron_01"), 100);
    EXPECT_EQ(item_sell_anchor("Sword_08"), 150);
    EXPECT_EQ(item_sell_anchor("House_Deed"), 0);
    EXPECT_EQ(item_sell_anchor("Nothing_At_All"), std::nullopt);
    EXPECT_EQ(base_buy_price("Log_01"), 8);
    EXPECT_EQ(base_buy_price("GoldCoin"), std::nullopt);
    EXPECT_EQ(retired_value("Chest_Steel_01"), std::nullopt);
    EXPECT_EQ(dagger_price(12), 500);
    // Only the exact tier levels have a price; a level between tiers gives 0 and is not rounded to
    // a neighbour.
    EXPECT_EQ(dagger_price(13), 0);
    EXPECT_EQ(dagger_price(0), 0);
    EXPECT_EQ(dagger_price(-4), 0);
}

TEST(Prices, DropPool) {
    EXPECT_TRUE(drop_pool(4).empty());
    EXPECT_TRUE(drop_pool(INT32_MIN).empty());
    // Only level 4 lies below 5, which gives one tier of 41. Base items have level 0 but are left
    // out of the pool.
    const auto five = drop_pool(5);
    ASSERT_EQ(five.size(), 41u);
    for (const ItemDef* d : five)
        EXPECT_EQ(d->item_level, 4);
    EXPECT_EQ(five.front(), item_by_name("Cloth_Head_04"));
    EXPECT_EQ(drop_pool(21).size(), 205u);
    EXPECT_EQ(drop_pool(INT32_MAX).size(), 205u);
    EXPECT_EQ(drop_pool(20).size(), 164u);  // level 20 is excluded: strictly below
}

// ---- tooltip ----

TEST(Tooltip, Examples) {
    // The details flag adds level, dice, DPS and price lines, and a line whose value is 0 is left
    // out, as with the pickaxe's level and price. Sword_04 rolls 2d4 + 6, so 8 to 14 with an
    // average of 11; its DPS of 4.4 is that average over 2.5, while the dagger's 3.3 is 5 over
    // 1.5. Prices step up by hundreds: 200 prints as 2s and 40000 as 4g.
    const struct {
        const char* name;
        bool details;
        const char* text;
    } cases[] = {
        {"Bread", false, "Bread\nType : Food\nRestores 2 HP/s for 60s. Buff stops on combat."},
        {"Sword_04", true,
         "Simple Sword\nType : Equipment\nSlot : Main Hand\nDamage : 8 - 14\nWarrior only\nItem Level : 4\n"
         "Dice : 2d4 + 6\nDPS : 4.4\nPrice : 15c"},
        {"Sword_04", false,
         "Simple Sword\nType : Equipment\nSlot : Main Hand\nDamage : 8 - 14\nWarrior only"},
        {"Dagger_04", true,
         "Simple Dagger\nType : Equipment\nSlot : Main Hand\nDamage : 2 - 8\nWarrior & Rogue : also Off "
         "Hand\n"
         "Item Level : 4\nDice : 2d4 + 0\nDPS : 3.3\nPrice : 10c"},
        {"Staff_08", true,
         "Sturdy Staff\nType : Equipment\nSlot : Two-Handed\nDamage : 16 - 28\nWarrior & Priest\n"
         "Item Level : 8\nDice : 4d4 + 12\nDPS : 5.5\nPrice : 2s"},
        {"Cloth_Head_04", true,
         "Simple Cloth Hood\nType : Equipment\nSlot : Head\nArmor : 2\nItem Level : 4\nPrice : 2c"},
        {"Chain_Head_04", true,
         "Simple Chainmail Coif\nType : Equipment\nSlot : Head\nArmor : 12\nWarrior only\nItem Level : 4\n"
         "Price : 10c"},
        {"Studded_Chest_20", false,
         "Masterwork Studded Leather Vest\nType : Equipment\nSlot : Chest\nArmor : 60\nWarrior & Rogue"},
        {"Shield_20", true,
         "Masterwork Shield\nType : Equipment\nSlot : Off Hand\nArmor : 160\nWarrior only\nItem Level : 20\n"
         "Price : 4g"},
        {"Cloak_16", true,
         "Superior Cloak\nType : Equipment\nSlot : Back\nArmor : 16\nItem Level : 16\nPrice : 25s"},
        {"Pickaxe_01", true,
         "Pickaxe\nType : Equipment\nSlot : Main Hand\nDamage : 4 - 7\nDice : 1d4 + 3\nDPS : 2.2"},
        {"GoldCoin", true,
         "GoldCoin\nType : Currency\nShiny!\nRight-click : convert the stack to copper (1:1)."},
        {"Chapel_Deed", false,
         "Chapel Deed\nType : Deed\nRight-click, then click a spot.\n4x6 on grass, next to a road.\n"
         "No extra character slots."},
        {"Log_01", true, "Log\nType : Material\nChopped from trees."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(c.name).full_tooltip(c.details), c.text) << c.name;
}

TEST(Tooltip, FingerKeyShownAsIs) {
    // No catalogue item uses "Finger" today; a definition that does shows the key itself.
    ItemDef ring;
    // The type is left at its default, which the tooltip prints as Equipment.
    ring.display_name = "Ring";
    ring.equip_slot = "Finger";
    EXPECT_EQ(ring.full_tooltip(false), "Ring\nType : Equipment\nSlot : Finger");
}

}  // namespace
