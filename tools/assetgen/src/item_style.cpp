/*
 * Derives an item's colours and surface values from its level and kind. The item level becomes a
 * tier from 0 to 4, which indexes fixed palettes for trim and accent and sets a brightness factor.
 * The base colour then comes from the first trait that matches: armour kind, the Back slot, a
 * shield or staff in hand, and plain steel otherwise. Nothing is kept between calls apart from
 * constant tables, so equal items get equal styles.
 */
#include "tools/assetgen/src/item_style.hpp"

#include <cctype>

namespace assetgen {

using shared::items::ArmorKind;
using shared::items::HandKind;

// Matches exact levels only: 16 gives 3, while 15 or 17 falls through to 0, the same tier as a
// base item.
int tier_of_level(int level) {
    switch (level) {
        case 8:
            return 1;
        case 12:
            return 2;
        case 16:
            return 3;
        case 20:
            return 4;
        default:
            return 0;
    }
}

Colour tier_colour(int tier) {
    static const Colour k[5] = {{0.72f, 0.72f, 0.7f},
                                {0.35f, 0.8f, 0.3f},
                                {0.3f, 0.58f, 1.0f},
                                {0.72f, 0.38f, 0.95f},
                                {1.0f, 0.6f, 0.12f}};
    // Clamps out-of-range tiers to the ends of the table: -1 reads entry 0 and 7 reads entry 4.
    return k[tier < 0 ? 0 : tier > 4 ? 4 : tier];
}

std::string lower(std::string s) {
    // The cast matters because std::tolower is undefined for negative values other than EOF, which
    // a signed char can hold.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

ItemStyle item_style(const shared::items::ItemDef& item) {
    static const Colour kTrim[5] = {{0.42f, 0.4f, 0.38f},
                                    {0.72f, 0.46f, 0.24f},
                                    {0.8f, 0.82f, 0.86f},
                                    {0.92f, 0.74f, 0.22f},
                                    {0.98f, 0.82f, 0.3f}};
    ItemStyle s;
    s.tier = tier_of_level(item.item_level);
    // Indexed without a clamp, which holds because tier_of_level returns 0 to 4. A new tier needs
    // a row in this table and in the cloak and shield tables below.
    s.trim = kTrim[s.tier];
    s.accent = tier_colour(s.tier);
    // Runs from 0.86 at tier 0 through 1.0 at tier 2 to 1.14 at tier 4.
    const float bright = 0.86f + 0.07f * float(s.tier);
    if (item.armor_kind) {
        switch (*item.armor_kind) {
            case ArmorKind::Cloth:
                // Cloth, leather and studded set no surface values, so they keep the ItemStyle
                // defaults of 0 metallic and 0.8 roughness.
                s.base = {0.6f, 0.5f, 0.74f};
                break;
            case ArmorKind::Leather:
                s.base = {0.55f, 0.35f, 0.19f};
                break;
            case ArmorKind::Studded:
                s.base = {0.36f, 0.24f, 0.15f};
                break;
            case ArmorKind::Chain:
                s.base = {0.6f, 0.63f, 0.68f}, s.metallic = 0.7f, s.roughness = 0.45f;
                break;
            case ArmorKind::Splint:
                s.base = {0.62f, 0.5f, 0.36f}, s.metallic = 0.5f, s.roughness = 0.5f;
                break;
            case ArmorKind::Plate:
                s.base = {0.8f, 0.82f, 0.87f}, s.metallic = 0.85f, s.roughness = 0.3f;
                break;
        }
        s.base = scaled(s.base, bright);
    } else if (item.equip_slot && *item.equip_slot == "Back") {
        static const Colour kCloak[5] = {{0.45f, 0.32f, 0.2f},
                                         {0.2f, 0.48f, 0.25f},
                                         {0.2f, 0.32f, 0.65f},
                                         {0.45f, 0.2f, 0.6f},
                                         {0.7f, 0.14f, 0.14f}};
        // Cloaks and shields change hue with the tier, so the brightness factor is not applied to
        // them.
        s.base = kCloak[s.tier];
    } else if (item.hand_kind == HandKind::Shield) {
        static const Colour kFace[5] = {{0.5f, 0.34f, 0.18f},
                                        {0.62f, 0.2f, 0.16f},
                                        {0.2f, 0.34f, 0.7f},
                                        {0.16f, 0.42f, 0.24f},
                                        {0.9f, 0.88f, 0.82f}};
        s.base = kFace[s.tier];
    } else if (item.hand_kind == HandKind::Staff) {
        s.base = scaled({0.45f, 0.3f, 0.16f}, bright);
    } else {  // blades and tools: steel that brightens with the tier
        s.base = scaled({0.62f, 0.64f, 0.68f}, bright);
        s.metallic = 0.8f;
        s.roughness = 0.35f;
    }
    return s;
}

}  // namespace assetgen
