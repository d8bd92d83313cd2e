/*
 * Decides where an item may be worn and what the worn items add to a character's numbers.
 * Equipment is a map from slot key to item name, and each rule looks the name up in the item
 * table, so a name without a definition adds nothing. Slot questions build on one another: the
 * item's own slots, then the class limits, then what is free. Sums run in 64 bits and are clamped
 * to 32 bits at the end.
 */
#include "shared/src/equipment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "shared/src/items.hpp"

namespace shared::equipment {

namespace {

struct SlotNames {
    std::string_view key;
    std::string_view label;
};
// The order must follow EquipSlot, because names_of indexes by the enum value and
// equip_slot_from_key casts the index back. The key is what EquipmentMap is searched by.
constexpr std::array<SlotNames, kEquipSlotCount> kSlotNames = {{
    {"MainHand", "Main Hand"},
    {"OffHand", "Off Hand"},
    {"Head", "Head"},
    {"Neck", "Neck"},
    {"Chest", "Chest"},
    {"Legs", "Legs"},
    {"Feet", "Feet"},
    {"Wrists", "Wrists"},
    {"Hands", "Hands"},
    {"Finger1", "Finger 1"},
    {"Finger2", "Finger 2"},
    {"Back", "Back"},
}};

// An out-of-range value (a cast from a hostile byte) has no name rather than reading past the table.
const SlotNames* names_of(EquipSlot slot) {
    const auto i = static_cast<size_t>(slot);
    return i < kSlotNames.size() ? &kSlotNames[i] : nullptr;
}

// Null for an empty slot as well as for an item name that has no definition.
const items::ItemDef* item_in(const EquipmentMap& equipment, const char* slot_key) {
    const auto it = equipment.find(slot_key);
    return it == equipment.end() ? nullptr : items::item_by_name(it->second);
}

// Clamps rather than wraps: 3000000000 becomes 2147483647.
int32_t saturate(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

std::string_view key(EquipSlot slot) {
    const SlotNames* n = names_of(slot);
    return n ? n->key : std::string_view{};
}

std::string_view label(EquipSlot slot) {
    const SlotNames* n = names_of(slot);
    return n ? n->label : std::string_view{};
}

std::optional<EquipSlot> equip_slot_from_key(std::string_view key) {
    for (size_t i = 0; i < kSlotNames.size(); ++i) {
        if (kSlotNames[i].key == key) return static_cast<EquipSlot>(i);
    }
    return std::nullopt;
}

std::optional<std::vector<EquipSlot>> valid_equipment_slots(std::string_view item) {
    const items::ItemDef* def = items::item_by_name(item);
    if (!def || def->item_type != items::ItemType::Equipment || !def->equip_slot) return std::nullopt;
    // "Finger" is not a key in the slot table, so it has to be handled before the lookup. Finger1
    // comes first and is therefore filled first.
    if (*def->equip_slot == "Finger") return std::vector{EquipSlot::Finger1, EquipSlot::Finger2};
    if (auto slot = equip_slot_from_key(*def->equip_slot)) return std::vector{*slot};
    return std::nullopt;
}

// Two kinds of no: nullopt when the item is unknown or has no slot, an empty list when the class
// may not use it. Armor is checked first, then the hand kind narrows or widens the item's own
// slots.
std::optional<std::vector<EquipSlot>> valid_equipment_slots_for(std::string_view item,
                                                                std::string_view class_) {
    using items::ArmorKind;
    using items::HandKind;
    const items::ItemDef* def = items::item_by_name(item);
    if (!def) return std::nullopt;
    if (def->armor_kind) {
        const ArmorKind k = *def->armor_kind;
        bool allowed = false;
        if (class_ == "Warrior") {
            allowed = true;
        } else if (class_ == "Rogue") {
            allowed = k == ArmorKind::Cloth || k == ArmorKind::Leather || k == ArmorKind::Studded;
        } else {
            // Any class name other than Warrior and Rogue, unknown ones included, is limited to
            // cloth.
            allowed = k == ArmorKind::Cloth;
        }
        if (!allowed) return std::vector<EquipSlot>{};
    }
    auto slots = valid_equipment_slots(item);
    if (!slots) return std::nullopt;
    if (def->hand_kind) {
        switch (*def->hand_kind) {
            // A Rogue may also hold a dagger in the off hand, so one made for MainHand yields
            // MainHand, then OffHand. A Priest gets no slot, and other classes keep the item's
            // own.
            case HandKind::Dagger:
                if (class_ == "Rogue")
                    slots->push_back(EquipSlot::OffHand);
                else if (class_ == "Priest")
                    slots->clear();
                break;
            case HandKind::Staff:
                if (class_ != "Priest" && class_ != "Warrior") slots->clear();
                break;
            case HandKind::Sword:
            case HandKind::Shield:
                if (class_ != "Warrior") slots->clear();
                break;
        }
    }
    return slots;
}

bool can_equip_in_slot(std::string_view item, std::string_view class_, EquipSlot slot) {
    const auto slots = valid_equipment_slots_for(item, class_);
    return slots && std::find(slots->begin(), slots->end(), slot) != slots->end();
}

bool offhand_blocked(const EquipmentMap& equipment) {
    const items::ItemDef* def = item_in(equipment, "MainHand");
    return def && def->two_handed;
}

std::optional<EquipSlot> empty_equipment_slot(const EquipmentMap& equipment, std::string_view item,
                                              std::string_view class_, std::optional<EquipSlot> preferred) {
    auto slots = valid_equipment_slots_for(item, class_);
    if (!slots) return std::nullopt;
    // Removed before the preferred slot is looked at, so asking for OffHand cannot get around a
    // two-handed weapon.
    if (offhand_blocked(equipment)) std::erase(*slots, EquipSlot::OffHand);
    auto is_free = [&](EquipSlot s) { return !equipment.contains(std::string(key(s))); };
    // A preferred slot that is taken or not allowed is no failure; the first free allowed slot is
    // used instead.
    if (preferred && std::find(slots->begin(), slots->end(), *preferred) != slots->end() &&
        is_free(*preferred)) {
        return preferred;
    }
    for (EquipSlot s : *slots) {
        if (is_free(s)) return s;
    }
    return std::nullopt;
}

int64_t vendor_sort_order(std::string_view item) {
    const items::ItemDef* def = items::item_by_name(item);
    if (!def) return 999;
    if (def->name == "Bread") return 1;
    if (def->item_type != items::ItemType::Equipment) return 2;
    const auto slots = valid_equipment_slots(item);
    if (!slots || slots->empty()) return 3;
    // Equipment sorts by its first slot, after all the fixed ranks except 999 for unknown items:
    // Head is 10 + 2 = 12, and a ring uses Finger1, 10 + 9 = 19.
    return 10 + static_cast<int64_t>(slots->front());
}

std::string_view main_hand_weapon_image(const EquipmentMap& equipment) {
    const items::ItemDef* def = item_in(equipment, "MainHand");
    return def ? std::string_view(def->image) : std::string_view("Fist01");
}

int32_t total_armor(const EquipmentMap& equipment) {
    int64_t sum = 0;
    for (const auto& [slot, item] : equipment) {
        if (const items::ItemDef* def = items::item_by_name(item)) sum += def->armor;
    }
    return saturate(sum);
}

int32_t max_health_bonus(const EquipmentMap& equipment) {
    int64_t sum = 0;
    for (const auto& [slot, item] : equipment) {
        if (const items::ItemDef* def = items::item_by_name(item)) sum += def->health_bonus;
    }
    return saturate(sum);
}

int32_t max_health(int32_t vitality, const EquipmentMap& equipment) {
    // Widened before multiplying so that a large vitality cannot overflow: vitality 12 with a
    // bonus of 15 gives 135.
    return saturate(int64_t{vitality} * 10 + max_health_bonus(equipment));
}

// Both hands count in full. Strength 12 with a single weapon of bonus 3 and 1d8 gives base 15 and
// the dice 1d8 and 2d4.
AttackStats attack_stats(int32_t strength, const EquipmentMap& equipment) {
    int64_t base = strength;
    std::vector<DieGroup> dice;
    for (const char* hand : {"MainHand", "OffHand"}) {
        if (const items::ItemDef* def = item_in(equipment, hand)) {
            base += def->damage_bonus;
            if (def->dice_count >= 1) dice.emplace_back(def->dice_count, def->dice_sides);
        }
    }
    // One d4 for each full 5 points of strength; below 5, negative values included, no group is
    // added.
    if (strength > 4) dice.emplace_back(strength / 5, 4);
    return {saturate(base), std::move(dice)};
}

// The time one attack takes, by which stats_for divides. Only the main hand matters, and an empty
// one gives 2.0.
float weapon_attack_speed(const EquipmentMap& equipment) {
    const items::ItemDef* def = item_in(equipment, "MainHand");
    if (!def) return 2.0f;
    if (def->hand_kind == items::HandKind::Staff) return 4.0f;
    if (def->hand_kind == items::HandKind::Dagger) return 1.5f;
    return 2.5f;
}

// Each group brings its own leading " + ", so the result can directly follow a base number; no
// dice give an empty string.
std::string dice_suffix(std::span<const DieGroup> dice) {
    std::string out;
    for (const auto& [count, sides] : dice)
        fmt::format_to(std::back_inserter(out), " + {}d{}", count, sides);
    return out;
}

Stats stats_for(int32_t strength, int32_t vitality, const EquipmentMap& equipment) {
    AttackStats attack = attack_stats(strength, equipment);
    // Converted to float before adding so that no integer sum can overflow.
    float average = 0.0f;
    for (const auto& [count, sides] : attack.dice) {
        // The mean of n dice with s sides is n * (s + 1) / 2, so 2d4 adds 5.
        average += (static_cast<float>(sides) + 1.0f) * static_cast<float>(count) * 0.5f;
    }
    // With base 15, 1d8, 2d4 and a speed of 2.5 this is (4.5 + 5 + 15) / 2.5 = 9.8.
    const float dps = (average + static_cast<float>(attack.base_damage)) / weapon_attack_speed(equipment);
    return Stats{
        .strength = strength,
        .vitality = vitality,
        .armor = total_armor(equipment),
        .base_damage = attack.base_damage,
        .dice = std::move(attack.dice),
        .max_health = max_health(vitality, equipment),
        .dps = dps,
    };
}

}  // namespace shared::equipment
