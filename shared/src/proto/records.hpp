/*
 * Supplies the default-constructible value types that messages nest, from a single vector up to
 * the WorldSnapshot that gathers characters, mobs, buildings and the rest. Enumerations travel as
 * an index, which the decoder compares with kVariantCount, so enumerator order and those counts
 * are part of the wire format. Equality is memberwise throughout.
 */
#pragma once
// The records and enumerations that server and client messages are built from.
// Plain values: fields in wire order, nothing else. The codec's field lists live in proto/schema.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shared/src/equipment.hpp"
#include "shared/src/inventory.hpp"

namespace shared::proto {

using equipment::EquipmentMap;
using equipment::Stats;
using inventory::Inventory;
using inventory::ItemStack;

// Equality is exact float comparison, so a value containing NaN is unequal even to itself, and so
// is any record holding it.
struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2&) const = default;
};

// None is 3, not 0, so a value-initialized TargetType would mean Player. Message fields therefore
// set None explicitly.
enum class TargetType : uint32_t { Player, Mob, Npc, None, Node, Corpse };
enum class MobKind : uint32_t {
    Skeleton,
    Goblin,
    Orc,
    Ghoul,
    Troll,
    Golem,
    Banshee,
    ShadowStalker,
    Minotaur,
    DeathKnight,
    FrostGiant,
    Lich,
};
enum class HouseKind : uint32_t { House, Chapel, Tavern };
enum class HouseFacing : uint32_t { South, East };

// Number of variants of each enumeration: the bound the decoder checks an index against.
template <class E>
inline constexpr uint32_t kVariantCount = 0;
// Valid indices are 0 to 5. A new enumerator needs a higher count here, or the decoder's bound
// excludes it. An enumeration without a specialization keeps the count 0, which admits no index.
template <>
inline constexpr uint32_t kVariantCount<TargetType> = 6;
// Must also match the number of rows in kMobRules in rules.cpp.
template <>
inline constexpr uint32_t kVariantCount<MobKind> = 12;
template <>
inline constexpr uint32_t kVariantCount<HouseKind> = 3;
template <>
inline constexpr uint32_t kVariantCount<HouseFacing> = 2;

struct CharacterSnapshot {
    std::string key;  // "account:name", both lowercased
    std::string account;
    std::string name;
    std::string class_;  // "Warrior", "Rogue" or "Priest"
    uint32_t level = 0;
    int32_t xp = 0;
    Vec2 position;
    Vec2 direction;
    float facing = 0.0f;  // yaw in radians
    int32_t health = 0;
    int32_t max_health = 0;
    // Being optional keeps "no end time" distinct from a time of zero.
    std::optional<double> food_buff_end;  // seconds since the Unix epoch
    bool seated = false;
    bool near_campfire = false;
    EquipmentMap equipment;
    bool operator==(const CharacterSnapshot&) const = default;
};

struct MobSnapshot {
    uint32_t id = 0;
    std::string name;
    MobKind kind = MobKind::Skeleton;
    Vec2 position;
    float facing = 0.0f;
    int32_t health = 0;
    int32_t max_health = 0;
    int32_t level = 0;  // signed on the wire, unlike character levels
    bool operator==(const MobSnapshot&) const = default;
};

struct NpcSnapshot {
    std::string id;
    std::string name;
    uint32_t level = 0;
    Vec2 position;
    float facing = 0.0f;
    bool has_shop = false;
    bool operator==(const NpcSnapshot&) const = default;
};

struct CorpseSnapshot {
    uint32_t id = 0;
    MobKind kind = MobKind::Skeleton;
    std::string name;
    Vec2 position;
    std::string killer;
    std::vector<ItemStack> items;
    int64_t coins = 0;  // copper
    bool operator==(const CorpseSnapshot&) const = default;
};

struct ChestSnapshot {
    Vec2 position;
    Inventory items;
    int64_t coins = 0;
    bool operator==(const ChestSnapshot&) const = default;
};

// Stores no size; it follows from footprint_size. A Tavern facing East at tx 10, ty 5 is 4 by 7
// tiles, covering columns 10 to 13 and rows 5 to 11.
struct HouseSnapshot {
    int32_t tx = 0;  // smallest tile column of the footprint
    int32_t ty = 0;  // smallest tile row
    HouseKind kind = HouseKind::House;
    HouseFacing facing = HouseFacing::South;
    std::string owner;  // the owning account's name
    std::string placed_by;
    bool operator==(const HouseSnapshot&) const = default;
};

struct DepletedNode {
    int32_t tx = 0;
    int32_t ty = 0;
    // Relative time, unlike the absolute time in ChatEntry, so it goes stale as the snapshot ages.
    float remaining_secs = 0.0f;
    bool operator==(const DepletedNode&) const = default;
};

struct ChatEntry {
    std::string sender;
    std::string text;
    int64_t time = 0;  // seconds since the Unix epoch
    bool operator==(const ChatEntry&) const = default;
};

// Map iteration order is unspecified, so equal snapshots may be walked in different orders; ==
// ignores that for the maps, but the order of the vectors counts.
struct WorldSnapshot {
    std::unordered_map<std::string, CharacterSnapshot> characters;
    std::unordered_map<uint32_t, MobSnapshot> mobs;
    std::unordered_map<std::string, NpcSnapshot> npcs;
    std::vector<ChatEntry> chat_log;
    std::vector<DepletedNode> depleted_nodes;
    std::vector<HouseSnapshot> houses;
    // No value means no chest in this snapshot, which differs from a chest that is present but
    // empty.
    std::optional<ChestSnapshot> chest;
    std::unordered_map<uint32_t, CorpseSnapshot> corpses;
    bool full = false;
    uint64_t houses_rev = 0;
    uint64_t chest_rev = 0;
    bool operator==(const WorldSnapshot&) const = default;
};

struct CharacterSummary {
    std::string name;
    std::string class_;
    uint32_t level = 0;
    EquipmentMap equipment;
    bool operator==(const CharacterSummary&) const = default;
};

struct AdminAccountInfo {
    std::string name;
    bool is_admin = false;
    uint64_t character_count = 0;
    bool operator==(const AdminAccountInfo&) const = default;
};

struct StockEntry {
    std::string item_name;
    int32_t cost_copper = 0;
    bool buyable = false;
    // A price can combine copper with items. The deed_cost of a Chapel, for instance, fits as
    // ("Log_01", 150) and ("Stone_01", 500).
    std::vector<std::pair<std::string, int32_t>> cost_items;  // (item name, amount)
    bool operator==(const StockEntry&) const = default;
};

struct BuybackEntry {
    std::string item_name;
    int32_t amount = 0;
    int32_t cost_copper = 0;
    bool operator==(const BuybackEntry&) const = default;
};

}  // namespace shared::proto
