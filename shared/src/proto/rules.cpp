/*
 * Answers rule questions from fixed tables and switches, without shared mutable state. The monster
 * functions all go through mob_rule, so its handling of unknown kinds applies to damage and loot
 * alike.
 */
#include "shared/src/proto/rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace shared::proto {

namespace {

// Rows are picked by enumerator value and must follow MobKind order. The Orc row means 4 + 1d5, so
// 5 to 9 damage, and 2 to 6 coins with chance 0.65.
constexpr std::array<MobRule, 12> kMobRules = {{
    {1, 4, 1, 2, 0.40f},     // Skeleton
    {2, 5, 1, 3, 0.50f},     // Goblin
    {4, 5, 2, 6, 0.65f},     // Orc
    {5, 8, 3, 8, 0.75f},     // Ghoul
    {7, 10, 4, 9, 0.80f},    // Troll
    {8, 12, 5, 12, 0.90f},   // Golem
    {10, 14, 5, 13, 0.90f},  // Banshee
    {11, 16, 6, 15, 0.95f},  // ShadowStalker
    {13, 18, 7, 17, 0.95f},  // Minotaur
    {14, 20, 8, 20, 1.0f},   // DeathKnight
    {16, 22, 9, 22, 1.0f},   // FrostGiant
    {17, 24, 10, 25, 1.0f},  // Lich
}};

}  // namespace

MobRule mob_rule(MobKind kind) {
    const auto i = static_cast<size_t>(kind);
    return i < kMobRules.size() ? kMobRules[i] : MobRule{};
}

std::string damage_text(MobKind kind) {
    const MobRule r = mob_rule(kind);
    return fmt::format("{} + 1d{}", r.base, r.sides);
}

std::vector<LootDrop> loot(MobKind kind) {
    const MobRule r = mob_rule(kind);
    // An unknown kind still yields one entry, with zero amounts and zero chance.
    return {LootDrop{"Copper Coin", r.loot_min, r.loot_max, r.loot_chance}};
}

std::optional<HouseKind> house_kind_from_deed(std::string_view item) {
    if (item == "House_Deed") return HouseKind::House;
    if (item == "Chapel_Deed") return HouseKind::Chapel;
    if (item == "Tavern_Deed") return HouseKind::Tavern;
    return std::nullopt;
}

std::pair<int32_t, int32_t> footprint_size(HouseKind kind, HouseFacing facing) {
    std::pair<int32_t, int32_t> south{0, 0};  // an unknown kind covers nothing, so it is never placeable
    switch (kind) {
        case HouseKind::House:
            south = {2, 3};
            break;
        case HouseKind::Chapel:
            south = {4, 6};
            break;
        case HouseKind::Tavern:
            south = {7, 4};
            break;
    }
    // Turning the building swaps width and height: a Chapel goes from 4 by 6 to 6 by 4.
    if (facing == HouseFacing::East) return {south.second, south.first};
    return south;
}

// Counts each house passed in, whoever owns it, so the caller selects the relevant ones. Several
// taverns add "Rogue" once, and an empty span leaves only "Warrior".
std::vector<std::string> unlocked_classes(std::span<const HouseSnapshot> houses) {
    auto any = [&](HouseKind k) {
        return std::any_of(houses.begin(), houses.end(), [k](const HouseSnapshot& h) { return h.kind == k; });
    };
    std::vector<std::string> out{"Warrior"};
    if (any(HouseKind::Tavern)) out.emplace_back("Rogue");
    if (any(HouseKind::Chapel)) out.emplace_back("Priest");
    return out;
}

}  // namespace shared::proto
