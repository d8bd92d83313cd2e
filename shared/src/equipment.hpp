#pragma once
// Equipment slots and the combat statistics the server reports.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Slot key (an EquipSlot name) -> item name; a slot without an entry is empty.
using EquipmentMap = std::unordered_map<std::string, std::string>;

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

}  // namespace shared::equipment
