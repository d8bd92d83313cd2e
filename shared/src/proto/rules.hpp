#pragma once
// Rules that belong with the wire enumerations: how hard each monster hits and what it drops, which
// building a deed builds and how large it is, and which classes an account may create.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/src/proto/records.hpp"
#include "shared/src/random.hpp"

namespace shared::proto {

struct LootDrop {
    std::string item;  // "Copper Coin": coins, not a catalogue item
    int32_t min = 0;
    int32_t max = 0;
    float chance = 0.0f;  // 0..1
    bool operator==(const LootDrop&) const = default;
};

// One row of the monster table; an out-of-range kind (a cast from a hostile value) gets all zeros.
struct MobRule {
    int32_t base = 0;
    int32_t sides = 0;
    int32_t loot_min = 0;
    int32_t loot_max = 0;
    float loot_chance = 0.0f;
};
MobRule mob_rule(MobKind kind);

// base + one roll of 1..sides, drawn from the caller's generator without bias.
template <class G>
int32_t damage(MobKind kind, G& rng) {
    const MobRule r = mob_rule(kind);
    if (r.sides < 1) return r.base;
    return r.base + 1 + static_cast<int32_t>(random::below(rng, static_cast<uint32_t>(r.sides)));
}
// "1 + 1d4"
std::string damage_text(MobKind kind);
// Exactly one entry, "Copper Coin".
std::vector<LootDrop> loot(MobKind kind);

// "House_Deed" -> House, "Chapel_Deed" -> Chapel, "Tavern_Deed" -> Tavern (exact match).
std::optional<HouseKind> house_kind_from_deed(std::string_view item);
// What the deed for a building of that kind costs at a vendor: logs, then stone. Also what demolishing
// refunds a share of. An out-of-range kind (a cast from a hostile value) costs what a House costs, the
// kind its name is shown as.
struct DeedCost {
    std::string_view item;
    int32_t count = 0;
    bool operator==(const DeedCost&) const = default;
};
constexpr std::array<DeedCost, 2> deed_cost(HouseKind kind) {
    switch (kind) {
        case HouseKind::Chapel:
            return {{{"Log_01", 150}, {"Stone_01", 500}}};
        case HouseKind::Tavern:
            return {{{"Log_01", 350}, {"Stone_01", 100}}};
        case HouseKind::House:
            break;
    }
    return {{{"Log_01", 100}, {"Stone_01", 40}}};
}
// Footprint (w, h) in tiles of a building of that kind and facing.
std::pair<int32_t, int32_t> footprint_size(HouseKind kind, HouseFacing facing);

// "Warrior" always; "Rogue" once some house is a tavern, "Priest" once some house is a chapel.
std::vector<std::string> unlocked_classes(std::span<const HouseSnapshot> houses);

}  // namespace shared::proto
