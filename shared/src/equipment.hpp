#pragma once
// Equipment slots and the combat statistics the server reports.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/src/flat_map.hpp"

namespace shared::equipment {

// Slot order is the order of equipment slots everywhere in the client.
enum class EquipSlot : uint8_t {
    MainHand,
    OffHand,
    Head,
    Neck,
    Chest,
    Legs,
    Feet,
    Wrists,
    Hands,
    Finger1,
    Finger2,
    Back,
};
inline constexpr int kEquipSlotCount = 12;

// Slot key (an EquipSlot name) -> item name; a slot without an entry is empty. At most a dozen entries:
// a flat map, one allocation per character in a world snapshot.
using EquipmentMap = FlatMap<std::string, std::string>;

struct Stats {
    int32_t strength = 0;
    int32_t vitality = 0;
    int32_t armor = 0;
    int32_t base_damage = 0;
    std::vector<std::pair<int32_t, int32_t>> dice;  // (count, sides)
    int32_t max_health = 0;
    float dps = 0.0f;

    bool operator==(const Stats&) const = default;
};

// ---- slots ----

// The key ("MainHand") is the variant name, used in equipment maps and item definitions.
std::string_view key(EquipSlot slot);
// What players see ("Main Hand").
std::string_view label(EquipSlot slot);
// Exact, case-sensitive; "Finger" is not a slot key.
std::optional<EquipSlot> equip_slot_from_key(std::string_view key);

// ---- class rules ----

// Slots the item fits regardless of class; absent when it cannot be equipped at all.
std::optional<std::vector<EquipSlot>> valid_equipment_slots(std::string_view item);
// Absent: the item cannot be equipped; empty: this class may not use it.
std::optional<std::vector<EquipSlot>> valid_equipment_slots_for(std::string_view item,
                                                                std::string_view class_);
bool can_equip_in_slot(std::string_view item, std::string_view class_, EquipSlot slot);
// True while a two-handed item is in the main hand.
bool offhand_blocked(const EquipmentMap& equipment);
// The free slot the item goes into when equipped; the preferred one when it is allowed and free.
std::optional<EquipSlot> empty_equipment_slot(const EquipmentMap& equipment, std::string_view item,
                                              std::string_view class_, std::optional<EquipSlot> preferred);
// Sort key of an item in vendor lists.
int64_t vendor_sort_order(std::string_view item);
// Image key of the main-hand item, "Fist01" when the hand is empty or the item is unknown.
std::string_view main_hand_weapon_image(const EquipmentMap& equipment);

// ---- stats and attack ----

using DieGroup = std::pair<int32_t, int32_t>;  // (count, sides)

struct AttackStats {
    int32_t base_damage = 0;
    std::vector<DieGroup> dice;
    bool operator==(const AttackStats&) const = default;
};

// Sums over every equipped item; names outside the catalogue count 0. Saturating, never overflowing.
int32_t total_armor(const EquipmentMap& equipment);
int32_t max_health_bonus(const EquipmentMap& equipment);
int32_t max_health(int32_t vitality, const EquipmentMap& equipment);
AttackStats attack_stats(int32_t strength, const EquipmentMap& equipment);
// Seconds per swing of the main-hand item (2.0 bare-handed).
float weapon_attack_speed(const EquipmentMap& equipment);
// " + 4d4 + 2d4"; empty for no dice.
std::string dice_suffix(std::span<const DieGroup> dice);
Stats stats_for(int32_t strength, int32_t vitality, const EquipmentMap& equipment);

}  // namespace shared::equipment
