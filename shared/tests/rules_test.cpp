/*
 * Pins the game rules to literal numbers: damage and loot per monster kind, house kinds and
 * footprints, and the classes that houses unlock. The damage tests build on each other: the texts
 * fix the dice, the range test draws from those dice with several generators, and the replay test
 * counts how much of the generator a roll uses. Fixed seeds make each run repeatable. Values
 * outside an enumeration are tested too, since they must give an empty result.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "shared/src/proto/rules.hpp"

namespace {

using namespace shared::proto;

TEST(MobRules, DamageTextAndLoot) {
    const char* texts[] = {"1 + 1d4",   "2 + 1d5",   "4 + 1d5",   "5 + 1d8",   "7 + 1d10",  "8 + 1d12",
                           "10 + 1d14", "11 + 1d16", "13 + 1d18", "14 + 1d20", "16 + 1d22", "17 + 1d24"};
    const LootDrop loots[] = {
        {"Copper Coin", 1, 2, 0.4f},  {"Copper Coin", 1, 3, 0.5f},   {"Copper Coin", 2, 6, 0.65f},
        {"Copper Coin", 3, 8, 0.75f}, {"Copper Coin", 4, 9, 0.8f},   {"Copper Coin", 5, 12, 0.9f},
        {"Copper Coin", 5, 13, 0.9f}, {"Copper Coin", 6, 15, 0.95f}, {"Copper Coin", 7, 17, 0.95f},
        {"Copper Coin", 8, 20, 1.0f}, {"Copper Coin", 9, 22, 1.0f},  {"Copper Coin", 10, 25, 1.0f},
    };
    // Both arrays are indexed by the enumeration's value, so a new MobKind needs a row in each, at
    // its own position.
    for (uint32_t i = 0; i < kVariantCount<MobKind>; ++i) {
        const auto kind = static_cast<MobKind>(i);
        EXPECT_EQ(damage_text(kind), texts[i]);
        EXPECT_EQ(loot(kind), std::vector<LootDrop>{loots[i]}) << i;
    }
    // The loop goes by number only; this line ties a name to its row, index 3.
    EXPECT_EQ(damage_text(MobKind::Ghoul), "5 + 1d8");
    // A value no kind has (a cast from a hostile number) reads no table row.
    EXPECT_EQ(damage_text(static_cast<MobKind>(99)), "0 + 1d0");
    std::mt19937 rng(1);
    // 12 is the first value past the last kind. Its die has zero sides, and the roll must still
    // return 0.
    EXPECT_EQ(damage(static_cast<MobKind>(12), rng), 0);
}

// Every value of the range, each about equally often, with generators of different output widths.
template <class G>
void check_uniform(MobKind kind, int lo, int hi, G rng) {
    std::map<int, int> counts;
    const int n = hi - lo + 1;
    // Scales with the range, so each value is expected 2000 times whatever its width.
    const int draws = 2000 * n;
    for (int i = 0; i < draws; ++i)
        ++counts[damage(kind, rng)];
    // With n distinct values, lowest lo and highest hi, no value in between can be missing.
    // Stopping here also keeps begin() and rbegin() off an empty map.
    ASSERT_EQ(counts.size(), static_cast<size_t>(n));
    EXPECT_EQ(counts.begin()->first, lo);
    EXPECT_EQ(counts.rbegin()->first, hi);
    for (const auto& [value, count] : counts) {
        // The standard deviation is at most about 45, so 200 allows more than four of them.
        EXPECT_NEAR(count, 2000, 200) << "value " << value;
    }
}

// The bounds follow from the damage texts: "17 + 1d24" runs from 18 to 41. The generators give 32,
// 64 and 24 bits, and minstd_rand never returns 0, so the roll cannot assume one output range.
TEST(MobRules, DamageRangeAndUniformity) {
    check_uniform(MobKind::Skeleton, 2, 5, std::mt19937(7));
    check_uniform(MobKind::Lich, 18, 41, std::mt19937_64(7));
    check_uniform(MobKind::Goblin, 3, 7, std::minstd_rand(7));
    check_uniform(MobKind::Orc, 5, 9, std::ranlux24(7));
}

TEST(MobRules, DamageIsOneDrawPerRoll) {
    // Replaying the same seed gives the same rolls: the generator is the only source of chance.
    std::mt19937 a(42), b(42);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(damage(MobKind::Troll, a), damage(MobKind::Troll, b));
    // With a bound of 10 a rejection has probability 6 / 2^32: 100 rolls use 100 outputs.
    std::mt19937 c(42), d(42);
    for (int i = 0; i < 100; ++i)
        (void)damage(MobKind::Troll, c);
    // Skipping 100 outputs and then comparing the next one shows that c used exactly 100.
    d.discard(100);
    EXPECT_EQ(c(), d());
}

TEST(HouseRules, FromDeedAndFootprint) {
    EXPECT_EQ(house_kind_from_deed("House_Deed"), HouseKind::House);
    EXPECT_EQ(house_kind_from_deed("Chapel_Deed"), HouseKind::Chapel);
    EXPECT_EQ(house_kind_from_deed("Tavern_Deed"), HouseKind::Tavern);
    // The match is exact: case, the underscore and a trailing space all count.
    for (const char* no : {"house_deed", "House Deed", "Bread", "", "House_Deed "}) {
        EXPECT_EQ(house_kind_from_deed(no), std::nullopt) << no;
    }
    using WH = std::pair<int32_t, int32_t>;
    // Sizes are width and height facing South; facing East swaps the two.
    EXPECT_EQ(footprint_size(HouseKind::House, HouseFacing::South), WH(2, 3));
    EXPECT_EQ(footprint_size(HouseKind::House, HouseFacing::East), WH(3, 2));
    EXPECT_EQ(footprint_size(HouseKind::Chapel, HouseFacing::South), WH(4, 6));
    EXPECT_EQ(footprint_size(HouseKind::Chapel, HouseFacing::East), WH(6, 4));
    EXPECT_EQ(footprint_size(HouseKind::Tavern, HouseFacing::South), WH(7, 4));
    EXPECT_EQ(footprint_size(HouseKind::Tavern, HouseFacing::East), WH(4, 7));
    EXPECT_EQ(footprint_size(static_cast<HouseKind>(7), HouseFacing::South), WH(0, 0));
}

TEST(ClassRules, UnlockedClasses) {
    auto house = [](HouseKind k) { return HouseSnapshot{.kind = k}; };
    using V = std::vector<std::string>;
    using H = std::vector<HouseSnapshot>;
    EXPECT_EQ(unlocked_classes(H{}), V{"Warrior"});
    EXPECT_EQ(unlocked_classes(H{house(HouseKind::Chapel)}), (V{"Warrior", "Priest"}));
    // The chapel comes first in the input, yet Rogue precedes Priest: the result has its own fixed
    // order.
    EXPECT_EQ(unlocked_classes(H{house(HouseKind::Chapel), house(HouseKind::Tavern)}),
              (V{"Warrior", "Rogue", "Priest"}));
    // A plain house unlocks nothing, and owning two adds no duplicate.
    EXPECT_EQ(unlocked_classes(H{house(HouseKind::House), house(HouseKind::House)}), V{"Warrior"});
    EXPECT_EQ(unlocked_classes(H{house(HouseKind::Tavern), house(HouseKind::House)}),
              (V{"Warrior", "Rogue"}));
}

}  // namespace
