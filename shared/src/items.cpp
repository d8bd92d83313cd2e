/*
 * Builds the item catalogue and answers lookups, prices and tooltips from it. The first lookup
 * makes catalogue() join the base items with the output of gen_gear and index them by name; after
 * that the data stays fixed, and callers get pointers and spans into it. Gear prices follow from
 * the item level, which selects a tier price that vendor_price scales by hand kind or armour. Base
 * items and retired names are priced from tables keyed by name.
 */
#include "shared/src/items.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "shared/src/config.hpp"
#include "shared/src/equipment.hpp"

namespace shared::items {

std::string_view name(ItemType type) {
    switch (type) {
        case ItemType::Food:
            return "Food";
        case ItemType::Currency:
            return "Currency";
        case ItemType::Equipment:
            return "Equipment";
        case ItemType::Material:
            return "Material";
        case ItemType::Deed:
            return "Deed";
    }
    return "";
}

std::string_view name(HandKind kind) {
    switch (kind) {
        case HandKind::Sword:
            return "Sword";
        case HandKind::Dagger:
            return "Dagger";
        case HandKind::Shield:
            return "Shield";
        case HandKind::Staff:
            return "Staff";
    }
    return "";
}

namespace {

// Both names of an armour kind side by side, so that a new kind gets both.
struct ArmorNames {
    std::string_view key;
    std::string_view display;
};

// The key goes into item names and the display text into what players read: Studded gives
// "Studded_Chest_08" but "Sturdy Studded Leather Vest".
ArmorNames armor_names(ArmorKind kind) {
    switch (kind) {
        case ArmorKind::Cloth:
            return {"Cloth", "Cloth"};
        case ArmorKind::Leather:
            return {"Leather", "Leather"};
        case ArmorKind::Studded:
            return {"Studded", "Studded Leather"};
        case ArmorKind::Chain:
            return {"Chain", "Chainmail"};
        case ArmorKind::Splint:
            return {"Splint", "Splint Mail"};
        case ArmorKind::Plate:
            return {"Plate", "Plate"};
    }
    return {};
}

}  // namespace

std::string_view name(ArmorKind kind) {
    return armor_names(kind).key;
}

std::string_view display_name(ArmorKind kind) {
    return armor_names(kind).display;
}

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char first.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

ItemDef base(std::string name, std::string display, std::string image, ItemType type, int32_t stack,
             ItemKind kind, std::vector<std::string> description) {
    ItemDef d;
    d.name = std::move(name);
    d.display_name = std::move(display);
    d.image = std::move(image);
    d.item_type = type;
    d.stack_size = stack;
    d.item_kind = kind;
    d.description = std::move(description);
    d.stackable = stack > 1;
    return d;
}

std::vector<ItemDef> base_items() {
    std::vector<ItemDef> v;
    v.reserve(10);
    v.push_back(base("Bread", "Bread", "Bread", ItemType::Food, 20, ItemKind::Bread,
                     {"Restores 2 HP/s for 60s. Buff stops on combat."}));
    v.back().use_action = "food_buff";
    v.push_back(base("Cheese", "Cheese", "Cheese", ItemType::Food, 20, ItemKind::Cheese,
                     {"Restores 4 HP/s for 60s. Buff stops on combat."}));
    v.back().use_action = "food_buff";
    v.push_back(base("GoldCoin", "GoldCoin", "GoldCoin", ItemType::Currency, 100, ItemKind::GoldCoin,
                     {"Shiny!", "Right-click : convert the stack to copper (1:1)."}));
    v.push_back(base("Pickaxe_01", "Pickaxe", "pickaxe_01", ItemType::Equipment, 1, ItemKind::Pickaxe, {}));
    v.back().equip_slot = "MainHand";
    v.back().damage_bonus = 3;
    v.back().dice_count = 1;
    v.push_back(base("Axe_01", "Axe", "axe_01", ItemType::Equipment, 1, ItemKind::Axe, {}));
    v.back().equip_slot = "MainHand";
    v.back().damage_bonus = 3;
    v.back().dice_count = 1;
    v.push_back(base("Stone_01", "Stone", "Stone_01", ItemType::Material, 99, ItemKind::Stone,
                     {"Mined from boulders."}));
    v.push_back(
        base("Log_01", "Log", "Log_01", ItemType::Material, 99, ItemKind::Log, {"Chopped from trees."}));
    v.push_back(
        base("House_Deed", "House Deed", "HouseDeed", ItemType::Deed, 1, ItemKind::HouseDeed,
             {"Right-click, then click a spot.", "2x3 on grass, next to a road.", "+2 character slots."}));
    v.back().use_action = "place_house";
    v.push_back(base(
        "Chapel_Deed", "Chapel Deed", "ChapelDeed", ItemType::Deed, 1, ItemKind::ChapelDeed,
        {"Right-click, then click a spot.", "4x6 on grass, next to a road.", "No extra character slots."}));
    v.back().use_action = "place_house";
    v.push_back(base(
        "Tavern_Deed", "Tavern Deed", "TavernDeed", ItemType::Deed, 1, ItemKind::TavernDeed,
        {"Right-click, then click a spot.", "7x4 on grass, next to a road.", "No extra character slots."}));
    v.back().use_action = "place_house";
    return v;
}

// Fields not set here keep the ItemDef defaults, among them stack size 1, type Equipment and kind
// Gear.
ItemDef gear(std::string name, std::string display, std::string slot, int32_t level) {
    ItemDef d;
    // The image is taken from the name before the next line moves it away; "Sword_04" gives
    // "sword_04".
    d.image = lower(name);
    d.name = std::move(name);
    d.display_name = std::move(display);
    d.equip_slot = std::move(slot);
    d.item_level = level;
    return d;
}

// The keys view the name strings inside `all` and the values point at its elements, so adding to,
// reordering or copying `all` after indexing would leave by_name pointing at wrong or freed
// memory.
struct Catalogue {
    std::vector<ItemDef> all;
    std::unordered_map<std::string_view, const ItemDef*> by_name;  // views into `all`, never moved
};

const Catalogue& catalogue() {
    static const Catalogue cat = [] {
        Catalogue c;
        c.all = base_items();
        auto generated = gen_gear();
        c.all.insert(c.all.end(), std::make_move_iterator(generated.begin()),
                     std::make_move_iterator(generated.end()));
        c.by_name.reserve(c.all.size());
        // Indexing waits until the vector has its final size, since an insert could reallocate and
        // invalidate the pointers. Returning c keeps them valid: a vector move hands over the same
        // buffer.
        for (const ItemDef& d : c.all)
            c.by_name.emplace(d.name, &d);
        return c;
    }();
    return cat;
}

}  // namespace

std::vector<ItemDef> gen_gear() {
    std::vector<ItemDef> out;
    // 41 items a level: 6 armour kinds times 6 slots, plus cloak, shield, sword, dagger and staff.
    out.reserve(GEAR_LEVELS.size() * 41);
    for (size_t t = 0; t < GEAR_LEVELS.size(); ++t) {
        const int32_t level = GEAR_LEVELS[t];
        const std::string_view tier = TIER_NAMES[t];
        for (size_t k = 0; k < 6; ++k) {
            // The cast relies on ArmorKind's declaration order, which is also the kind order in
            // both armour tables.
            const auto kind = static_cast<ArmorKind>(k);
            for (size_t s = 0; s < kArmorSlots.size(); ++s) {
                ItemDef d = gear(fmt::format("{}_{}_{:02}", name(kind), kArmorSlots[s], level),
                                 fmt::format("{} {} {}", tier, display_name(kind), PIECE_NAMES[k][s]),
                                 std::string(kArmorSlots[s]), level);
                // ARMOR_FACTORS is indexed slot first, PIECE_NAMES kind first. Studded_Chest_08
                // gets 8 * 6 / 2 = 24; levels are multiples of 4, so halving loses nothing.
                d.armor = level * ARMOR_FACTORS[s][k] / 2;
                d.armor_kind = kind;
                out.push_back(std::move(d));
            }
        }
        ItemDef cloak = gear(fmt::format("Cloak_{:02}", level), fmt::format("{} Cloak", tier), "Back", level);
        cloak.armor = level;
        out.push_back(std::move(cloak));

        ItemDef shield =
            gear(fmt::format("Shield_{:02}", level), fmt::format("{} Shield", tier), "OffHand", level);
        shield.armor = 8 * level;
        shield.hand_kind = HandKind::Shield;
        out.push_back(std::move(shield));

        ItemDef sword =
            gear(fmt::format("Sword_{:02}", level), fmt::format("{} Sword", tier), "MainHand", level);
        // At level 8 a sword has 12 + 4d4, so 16 - 28 damage.
        sword.damage_bonus = 3 * level / 2;
        sword.dice_count = level / 2;
        sword.hand_kind = HandKind::Sword;
        out.push_back(std::move(sword));

        ItemDef dagger =
            gear(fmt::format("Dagger_{:02}", level), fmt::format("{} Dagger", tier), "MainHand", level);
        dagger.dice_count = level / 2;
        dagger.hand_kind = HandKind::Dagger;
        out.push_back(std::move(dagger));

        ItemDef staff =
            gear(fmt::format("Staff_{:02}", level), fmt::format("{} Staff", tier), "MainHand", level);
        staff.damage_bonus = 3 * level / 2;
        staff.dice_count = level / 2;
        staff.hand_kind = HandKind::Staff;
        // Damage figures equal those of the sword of the same level; this flag changes the slot
        // line of the tooltip, and the swing time used there is longer.
        staff.two_handed = true;
        out.push_back(std::move(staff));
    }
    return out;
}

std::span<const ItemDef> all_items() {
    return catalogue().all;
}

const ItemDef* item_by_name(std::string_view name) {
    const auto& map = catalogue().by_name;
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

// ---- prices ----

namespace {

// Level and price are paired by index, so both tables need the same length and order. Level 0, as
// base items have, finds nothing.
std::optional<int64_t> tier_price(int32_t level) {
    for (size_t i = 0; i < GEAR_LEVELS.size(); ++i) {
        if (GEAR_LEVELS[i] == level) return TIER_PRICES[i];
    }
    return std::nullopt;
}

struct Retired {
    std::string_view name;
    int64_t value;
};
// item_sell_anchor comes here only after the catalogue has failed to find the name, so an entry
// stops counting for sales once the catalogue has the same name.
constexpr Retired kRetired[] = {
    {"Sword_Wood_01", 10},     {"Dagger_Wood_01", 10},   {"Shield_Wood_01", 10},   {"Chest_Copper_01", 10},
    {"Legs_Copper_01", 10},    {"Boots_Copper_01", 10},  {"Helmet_Copper_01", 10}, {"Gloves_Copper_01", 10},
    {"Bracers_Copper_01", 10}, {"Sword_Iron_01", 100},   {"Dagger_Iron_01", 100},  {"Shield_Iron_01", 100},
    {"Chest_Iron_01", 100},    {"Legs_Iron_01", 100},    {"Boots_Iron_01", 100},   {"Helmet_Iron_01", 100},
    {"Gloves_Iron_01", 100},   {"Bracers_Iron_01", 100}, {"Sword_Steel_01", 500},  {"Dagger_Steel_01", 500},
    {"Shield_Steel_01", 500},
};

}  // namespace

// Equals vendor_price for a generated dagger, which costs the tier price unscaled.
int64_t dagger_price(int32_t level) {
    return tier_price(level).value_or(0);
}

// Hand kind is decided first because shields also carry armour. For the tier price 100: sword 150,
// shield 266 (1600 / 6 cut off), staff 200, dagger 100.
int64_t vendor_price(const ItemDef& def) {
    const int32_t level = def.item_level;
    const auto tier = tier_price(level);
    if (!tier) return 0;
    const int64_t base = *tier;
    if (def.hand_kind) {
        switch (*def.hand_kind) {
            case HandKind::Sword:
                return base * 3 / 2;
            case HandKind::Shield:
                return base * 16 / 6;
            case HandKind::Staff:
                return base * 2;
            case HandKind::Dagger:
                break;
        }
    }
    // Cloaks have armour equal to their level, so the armour rule below would price them at a
    // third of the tier price.
    if (def.equip_slot == "Back") return base;
    if (def.armor > 0) {
        // base × armor / (3L), rounded to nearest with halves up; L is a tier level, never 0.
        const int64_t l3 = 3 * int64_t{level};
        // Cloth_Head_08 has armour 4: (100 * 4 + 12) / 24 = 17, where the exact value is 16.67.
        return (base * def.armor + (3 * int64_t{level}) / 2) / l3;
    }
    return base;
}

std::optional<int64_t> base_buy_price(std::string_view name) {
    for (const auto& [n, price] : BASE_PRICES) {
        if (n == name) return price;
    }
    return std::nullopt;
}

std::optional<int64_t> retired_value(std::string_view name) {
    for (const Retired& r : kRetired) {
        if (r.name == name) return r.value;
    }
    return std::nullopt;
}

// The order decides: retired names are valued from their table, a fixed base price beats the
// vendor price, and gear falls through to its tier. A deed has neither a base price nor a tier, so
// it yields 0, not an absent value.
std::optional<int64_t> item_sell_anchor(std::string_view name) {
    const ItemDef* def = item_by_name(name);
    if (!def) return retired_value(name);
    if (def->item_type == ItemType::Currency) return std::nullopt;
    if (auto p = base_buy_price(name)) return p;
    return vendor_price(*def);
}

std::vector<const ItemDef*> drop_pool(int32_t max_level) {
    std::vector<const ItemDef*> out;
    for (const ItemDef& d : all_items()) {
        // The upper bound is exclusive: 12 admits levels 4 and 8, which is 82 items, and level 20
        // gear needs a limit of at least 21. Base items drop out through level 0.
        if (d.item_level >= 1 && d.item_level < max_level && vendor_price(d) > 0) out.push_back(&d);
    }
    return out;
}

// ---- tooltip ----

namespace {

// The class line as players read the rules of who may use what; empty when everyone may.
std::string_view class_line(const ItemDef& def) {
    // Hand kind settles the line before armour kind is looked at. Cloth, cloaks and the base items
    // end in an empty text, which the tooltip leaves out.
    if (def.hand_kind) {
        switch (*def.hand_kind) {
            case HandKind::Dagger:
                return "Warrior & Rogue : also Off Hand";
            case HandKind::Staff:
                return "Warrior & Priest";
            case HandKind::Sword:
            case HandKind::Shield:
                return "Warrior only";
        }
        return {};
    }
    if (!def.armor_kind) return {};
    switch (*def.armor_kind) {
        case ArmorKind::Leather:
        case ArmorKind::Studded:
            return "Warrior & Rogue";
        case ArmorKind::Chain:
        case ArmorKind::Splint:
        case ArmorKind::Plate:
            return "Warrior only";
        case ArmorKind::Cloth:
            break;
    }
    return {};
}

}  // namespace

std::string ItemDef::full_tooltip(bool details) const {
    std::string out = display_name;
    auto line = [&out](std::string_view text) {
        out += '\n';
        out += text;
    };
    line(fmt::format("Type : {}", items::name(item_type)));
    if (equip_slot) {
        // The raw key is the fallback: "Finger" is no EquipSlot key, so it is shown unchanged.
        std::string_view slot = *equip_slot;
        if (two_handed) {
            slot = "Two-Handed";
        } else if (auto s = equipment::equip_slot_from_key(slot)) {
            slot = equipment::label(*s);
        }
        line(fmt::format("Slot : {}", slot));
    }
    if (armor > 0) line(fmt::format("Armor : {}", armor));
    const bool deals_damage = damage_bonus >= 1 || dice_count >= 1;
    if (deals_damage) {
        // Each die shows at least 1 and at most dice_sides; the sums are done in 64 bits so that
        // large values cannot overflow.
        line(fmt::format("Damage : {} - {}", int64_t{damage_bonus} + dice_count,
                         int64_t{damage_bonus} + int64_t{dice_count} * dice_sides));
    }
    if (auto cls = class_line(*this); !cls.empty()) line(cls);
    if (details) {
        if (item_level > 0) line(fmt::format("Item Level : {}", item_level));
        if (dice_count > 0) line(fmt::format("Dice : {}d{} + {}", dice_count, dice_sides, damage_bonus));
        if (deals_damage) {
            // Seconds per swing; swords, pickaxes and axes share 2.5. A generated shield has no
            // damage and does not get here.
            const float swing = hand_kind == HandKind::Staff    ? 4.0f
                                : hand_kind == HandKind::Dagger ? 1.5f
                                                                : 2.5f;
            // A die averages (sides + 1) / 2, so Sword_08 gives (5 * 4 * 0.5 + 12) / 2.5 = 8.8 and
            // Staff_08, with the same dice and bonus, 22 / 4 = 5.5.
            const float dps =
                ((static_cast<float>(dice_sides) + 1.0f) * static_cast<float>(dice_count) * 0.5f +
                 static_cast<float>(damage_bonus)) /
                swing;
            line(fmt::format("DPS : {:.1f}", dps));
        }
        // Uses the vendor price alone, so level 0 items such as Bread show no price even where
        // BASE_PRICES has one.
        if (const int64_t price = vendor_price(*this); price > 0) {
            line(fmt::format("Price : {}", config::format_coins(price)));
        }
    }
    for (const std::string& d : description)
        line(d);
    return out;
}

}  // namespace shared::items
