#pragma once
// Colours and tier marks of catalogue items, shared by their models and their icons.
#include <string>

#include "shared/src/items.hpp"
#include "tools/assetgen/src/gltf_doc.hpp"

namespace assetgen {

struct ItemStyle {
    Colour base;    // main colour: the armour kind's material, or the weapon's metal
    Colour trim;    // metal of bands, studs and guards; grows richer with the tier
    Colour accent;  // the tier's own colour (gems, orbs, emblems)
    float metallic = 0.0f;
    float roughness = 0.8f;
    int tier = 0;  // 0..4 for levels 4..20; 0 for base items
};

ItemStyle item_style(const shared::items::ItemDef& item);
Colour tier_colour(int tier);
int tier_of_level(int level);
std::string lower(std::string s);

}  // namespace assetgen
