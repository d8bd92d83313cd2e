#pragma once
// The item catalogue: ten hand-written base items followed by the generated tiered gear, and the
// price rules built on it. Items travel by name only; both ends look the definition up here.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shared::items {

enum class ItemType : uint8_t { Food, Currency, Equipment, Material, Deed };
enum class HandKind : uint8_t { Sword, Dagger, Shield, Staff };
enum class ArmorKind : uint8_t { Cloth, Leather, Studded, Chain, Splint, Plate };
enum class ItemKind : uint8_t {
    Bread,
    Cheese,
    GoldCoin,
    Pickaxe,
    Axe,
    Stone,
    Log,
    HouseDeed,
    ChapelDeed,
    TavernDeed,
    Gear,
};

// Variant names: the text form used in tooltips, `ItemStack::type` and grip keys.
std::string_view name(ItemType type);
std::string_view name(HandKind kind);
std::string_view name(ArmorKind kind);
// "Studded Leather", "Chainmail", ...: only used to build display names.
std::string_view display_name(ArmorKind kind);

struct ItemDef {
    std::string name;                       // unique key used everywhere
    std::string display_name;               // shown to players
    std::string image;                      // icon and model key
    std::optional<std::string> equip_slot;  // an EquipSlot key, or "Finger" for either ring slot
    std::optional<std::string> use_action;  // "food_buff" or "place_house"
    std::vector<std::string> description;   // extra tooltip lines
    int32_t stack_size = 1;
    int32_t damage_bonus = 0;
    int32_t dice_count = 0;
    int32_t dice_sides = 4;
    int32_t item_level = 0;  // 4, 8, 12, 16 or 20 for gear, 0 for base items
    int32_t armor = 0;
    int32_t health_bonus = 0;
    ItemKind item_kind = ItemKind::Gear;
    std::optional<ArmorKind> armor_kind;
    ItemType item_type = ItemType::Equipment;
    std::optional<HandKind> hand_kind;
    bool stackable = false;
    bool two_handed = false;

    // The hover text of the item, lines joined by "\n"; `details` adds level, dice, DPS and price.
    std::string full_tooltip(bool details) const;
};

// Generator tables.
inline constexpr std::array<int32_t, 5> GEAR_LEVELS = {4, 8, 12, 16, 20};
inline constexpr std::array<std::string_view, 5> TIER_NAMES = {"Simple", "Sturdy", "Fine", "Superior",
                                                               "Masterwork"};
// Armour slot keys in generation order; the rows of the two tables below.
inline constexpr std::array<std::string_view, 6> kArmorSlots = {"Head",  "Chest", "Legs",
                                                                "Hands", "Feet",  "Wrists"};
// Armour factor by slot (row, kArmorSlots order) and kind (column, ArmorKind order).
inline constexpr std::array<std::array<int32_t, 6>, 6> ARMOR_FACTORS = {{
    {1, 3, 4, 6, 8, 10},
    {3, 5, 6, 8, 9, 12},
    {2, 3, 4, 6, 8, 10},
    {1, 2, 4, 5, 7, 8},
    {1, 2, 4, 5, 7, 8},
    {1, 2, 4, 5, 7, 8},
}};
// Piece names by kind (row, ArmorKind order) and slot (column, kArmorSlots order).
inline constexpr std::array<std::array<std::string_view, 6>, 6> PIECE_NAMES = {{
    {"Hood", "Robe", "Trousers", "Mitts", "Shoes", "Wraps"},
    {"Cap", "Jerkin", "Pants", "Gloves", "Boots", "Bands"},
    {"Coif", "Vest", "Pants", "Gloves", "Boots", "Bracers"},
    {"Coif", "Hauberk", "Leggings", "Gauntlets", "Boots", "Bracers"},
    {"Helm", "Cuirass", "Greaves", "Gauntlets", "Sabatons", "Vambraces"},
    {"Greathelm", "Cuirass", "Greaves", "Gauntlets", "Sabatons", "Vambraces"},
}};

// Price tables, copper.
inline constexpr std::array<int64_t, 5> TIER_PRICES = {10, 100, 500, 2500, 15000};
inline constexpr std::array<std::pair<std::string_view, int64_t>, 6> BASE_PRICES = {{
    {"Bread", 1},
    {"Cheese", 3},
    {"Pickaxe_01", 20},
    {"Axe_01", 20},
    {"Stone_01", 8},
    {"Log_01", 8},
}};

// The 205 generated gear items, in catalogue order.
std::vector<ItemDef> gen_gear();

// The whole catalogue (base items, then gear); built once on first use, read-only afterwards.
std::span<const ItemDef> all_items();

// Exact, case-sensitive lookup; nullptr when the name is not in the catalogue. No allocation.
const ItemDef* item_by_name(std::string_view name);

// Tier price of gear of that level (4, 8, 12, 16, 20); 0 for any other level.
int64_t dagger_price(int32_t level);
// What a vendor asks for the item; 0 for items without a tier.
int64_t vendor_price(const ItemDef& def);
std::optional<int64_t> base_buy_price(std::string_view name);
// Value of an item name of an earlier catalogue that players may still hold.
std::optional<int64_t> retired_value(std::string_view name);
// Reference price for selling an item of that name; absent for coins and unknown names.
std::optional<int64_t> item_sell_anchor(std::string_view name);
// Catalogue items with 1 <= item level < max_level and a vendor price, in catalogue order.
std::vector<const ItemDef*> drop_pool(int32_t max_level);

}  // namespace shared::items
