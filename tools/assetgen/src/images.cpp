// Icons (item, coin, buff and GUI images) and the terrain and water textures.
#include <cmath>
#include <cstdint>
#include <string>

#include "shared/src/items.hpp"
#include "tools/assetgen/src/catalogue.hpp"
#include "tools/assetgen/src/item_style.hpp"
#include "tools/assetgen/src/raster.hpp"

namespace assetgen {
namespace {

using shared::items::ArmorKind;
using shared::items::HandKind;
using shared::items::ItemDef;
using shared::items::ItemKind;
using V = glm::vec2;

// The drawing code below uses literal pixel positions on a 64 by 64 grid, so changing this size
// alone would not rescale the icons.
constexpr int kIcon = 64;
constexpr Colour kInk{0.05f, 0.05f, 0.07f};

// A frame along the icon's rising diagonal: a runs from bottom-left to top-right, b across it.
struct Diagonal {
    V o;
    // Image y grows downwards, hence the minus sign in the first direction. Both directions have
    // length 1, which keeps a and b in pixels: with o at {8, 56}, at(14, 0) is about {17.9, 46.1}.
    V at(float a, float b) const { return o + a * V(0.7071f, -0.7071f) + b * V(0.7071f, 0.7071f); }
    std::vector<V> rect(float a0, float a1, float b0, float b1) const {
        return {at(a0, b0), at(a1, b0), at(a1, b1), at(a0, b1)};
    }
};

void tier_gem(Canvas& c, int tier) {
    c.ellipse({53, 53}, {6.5f, 6.5f}, tier_colour(tier));
    c.ellipse({51.5f, 51}, {2.2f, 2.2f}, {1, 1, 1}, 0.6f, false);
}

// len is the blade length and half_w half its width near the guard. Handle, guard and pommel are
// drawn after the blade and cover its square lower end.
void sword_icon(Canvas& c, const ItemStyle& s, float len, float half_w) {
    Diagonal d{{8, 56}};
    // A short blade starts further in so it stays near the middle: a length of 20 with half width
    // 4.5 puts the tip at about {42.6, 21.4}, while a length of 40 with 4 reaches {50.4, 13.6}.
    if (len < 40) d.o = {14, 50};
    d.o += V(0, 0);
    c.polygon({d.at(14, -half_w), d.at(14 + len, -half_w * 0.7f), d.at(16 + len + half_w, 0),
               d.at(14 + len, half_w * 0.7f), d.at(14, half_w)},
              s.base);
    c.line(d.at(15, 0), d.at(12 + len, 0), 1.2f, scaled(s.base, 0.7f));
    c.polygon(d.rect(4, 13, -2.4f, 2.4f), {0.4f, 0.26f, 0.14f});
    c.polygon(d.rect(12, 16, -half_w - 6, half_w + 6), s.trim);
    c.ellipse(d.at(3, 0), {3.8f, 3.8f}, s.trim);
}

void staff_icon(Canvas& c, const ItemStyle& s) {
    Diagonal d{{9, 55}};
    c.polygon(d.rect(0, 50, -2.4f, 2.4f), s.base);
    c.polygon(d.rect(22, 28, -3.2f, 3.2f), s.trim);
    c.polygon(d.rect(44, 49, -4, 4), s.trim);
    // The orb grows with the tier, and its centre moves out by 0.8 r so that it still overlaps the
    // shaft's end at 50. Tier 2 gives r = 6.6 and a centre at 55.28.
    float r = 5.0f + 0.8f * float(s.tier);
    c.ellipse(d.at(50 + r * 0.8f, 0), {r, r}, s.tier ? s.accent : scaled(s.base, 0.8f));
    c.ellipse(d.at(50 + r * 0.8f, 0) + V(-r * 0.3f, -r * 0.3f), {r * 0.3f, r * 0.3f}, {1, 1, 1}, 0.5f, false);
}

void axe_icon(Canvas& c, const ItemStyle& s, bool pick) {
    Diagonal d{{10, 56}};
    // The shaft goes first so that either head covers it. Positive b lies towards the bottom
    // right, so the axe blade faces that way with a short stub opposite; the pick has a point on
    // both sides.
    c.polygon(d.rect(0, 54, -2.5f, 2.5f), {0.5f, 0.33f, 0.17f});
    if (pick) {
        c.polygon({d.at(44, -2), d.at(50, -24), d.at(52, -4), d.at(52, 4), d.at(50, 22), d.at(44, 2)},
                  s.base);
    } else {
        c.polygon({d.at(38, 2), d.at(34, 18), d.at(58, 18), d.at(52, 2)}, s.base);
        c.polygon(d.rect(42, 52, -6, 2), scaled(s.base, 0.8f));
    }
}

void shield_icon(Canvas& c, const ItemStyle& s) {
    // The second polygon lies inside the first and leaves a rim around it. Tiers build on each
    // other: tier 1 brings a horizontal band, tier 2 a vertical one as well, and the boss covers
    // the place where they cross.
    c.polygon({{11, 8}, {53, 8}, {53, 30}, {32, 59}, {11, 30}}, s.tier ? s.trim : scaled(s.base, 0.6f));
    c.polygon({{15, 12}, {49, 12}, {49, 29}, {32, 53}, {15, 29}}, s.base);
    if (s.tier >= 1) c.polygon({{15, 22}, {49, 22}, {49, 27}, {15, 27}}, s.accent);
    if (s.tier >= 2) c.polygon({{29.5f, 12}, {34.5f, 12}, {34.5f, 50}, {29.5f, 50}}, s.accent);
    c.ellipse({32, 25}, {5, 5}, s.trim);
}

void head_icon(Canvas& c, const ItemStyle& s, ArmorKind k) {
    std::vector<V> dome;
    for (int i = 0; i <= 12; ++i) {
        // Angles from pi to two pi give the upper half, as y grows downwards. The 13 points run
        // from {10, 36} over {32, 12} to {54, 36}, so the points a case appends have to lead from
        // the right side back to the left.
        float a = 3.14159f + 3.14159f * float(i) / 12.0f;
        dome.push_back({32 + 22 * std::cos(a), 36 + 24 * std::sin(a)});
    }
    switch (k) {
        case ArmorKind::Cloth: {  // hood with the face opening
            std::vector<V> hood = dome;
            hood.insert(hood.end(), {{56, 50}, {48, 58}, {16, 58}, {8, 50}});
            c.polygon(hood, s.base);
            c.ellipse({32, 40}, {11, 14}, scaled(s.base, 0.35f));
            break;
        }
        case ArmorKind::Chain: {
            std::vector<V> coif = dome;
            coif.insert(coif.end(), {{54, 56}, {10, 56}});
            c.polygon(coif, s.base);
            c.ellipse({32, 40}, {10, 12}, {0.75f, 0.58f, 0.46f});
            for (int y = 18; y < 56; y += 6)
                c.line({12, float(y)}, {52, float(y)}, 1.0f, scaled(s.base, 0.7f), 0.7f);
            break;
        }
        case ArmorKind::Plate:
            c.polygon({{12, 18}, {20, 8}, {44, 8}, {52, 18}, {52, 56}, {12, 56}}, s.base);
            c.polygon({{16, 28}, {48, 28}, {48, 32}, {16, 32}}, kInk);
            c.line({32, 36}, {32, 54}, 2.0f, scaled(s.base, 0.6f));
            break;
        case ArmorKind::Splint:
            dome.insert(dome.end(), {{54, 50}, {46, 50}, {46, 40}, {18, 40}, {18, 50}, {10, 50}});
            c.polygon(dome, s.base);
            c.polygon({{30, 36}, {34, 36}, {34, 52}, {30, 52}}, scaled(s.base, 0.7f));
            break;
        default:  // leather and studded caps
            dome.insert(dome.end(), {{56, 42}, {8, 42}});
            c.polygon(dome, s.base);
            if (k == ArmorKind::Studded)
                for (int i = 0; i < 5; ++i)
                    c.ellipse({16.0f + 8 * float(i), 30}, {2.2f, 2.2f}, s.trim);
            break;
    }
    if (s.tier >= 1) c.polygon({{10, 36}, {54, 36}, {54, 41}, {10, 41}}, s.trim);
}

void chest_icon(Canvas& c, const ItemStyle& s, ArmorKind k) {
    // Cloth reaches lower and spreads at the hem, 11 to 53 across against 17 to 47 for the other
    // kinds, which makes it read as a robe.
    float hem = k == ArmorKind::Cloth ? 60.0f : 54.0f;
    float flare = k == ArmorKind::Cloth ? 6.0f : 0.0f;
    c.polygon({{20, 8},
               {26, 8},
               {32, 15},
               {38, 8},
               {44, 8},
               {58, 18},
               {53, 32},
               {46, 29},
               {47 + flare, hem},
               {17 - flare, hem},
               {18, 29},
               {11, 32},
               {6, 18}},
              s.base);
    // The else further down belongs to the inner test: splint gets cross bands and plate a single
    // centre line.
    if (k == ArmorKind::Plate || k == ArmorKind::Splint) {
        c.ellipse({13, 17}, {8, 6}, scaled(s.base, 1.1f));
        c.ellipse({51, 17}, {8, 6}, scaled(s.base, 1.1f));
        if (k == ArmorKind::Splint)
            for (int y = 26; y < 52; y += 7)
                c.line({19, float(y)}, {45, float(y)}, 1.5f, scaled(s.base, 0.6f));
        else
            c.line({32, 18}, {32, 52}, 2.0f, scaled(s.base, 0.7f));
    }
    if (k == ArmorKind::Studded)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                c.ellipse({24.0f + 8 * float(i), 24.0f + 9 * float(j)}, {2, 2}, s.trim);
    if (k == ArmorKind::Chain)
        for (int y = 16; y < 54; y += 6)
            c.line({18, float(y)}, {46, float(y)}, 1.0f, scaled(s.base, 0.7f), 0.7f);
    if (k == ArmorKind::Leather) c.line({32, 16}, {32, 52}, 1.5f, scaled(s.base, 0.6f));
    if (s.tier >= 1) c.polygon({{18, 40}, {46, 40}, {46, 44}, {18, 44}}, s.trim);
}

void legs_icon(Canvas& c, const ItemStyle& s, ArmorKind k) {
    // One polygon makes both legs: the point at {32, 24} is the notch between them.
    c.polygon({{17, 6}, {47, 6}, {52, 58}, {37, 58}, {32, 24}, {27, 58}, {12, 58}}, s.base);
    if (k == ArmorKind::Plate || k == ArmorKind::Splint || k == ArmorKind::Chain) {
        c.ellipse({21, 36}, {5, 4}, scaled(s.base, 0.75f));
        c.ellipse({43, 36}, {5, 4}, scaled(s.base, 0.75f));
    }
    c.polygon({{17, 6}, {47, 6}, {47, 12}, {17, 12}}, s.tier ? s.trim : scaled(s.base, 0.65f));
}

void hands_icon(Canvas& c, const ItemStyle& s, ArmorKind k) {
    // Fingers are 5 wide at a step of 6, which leaves a one-pixel gap. The palm starts at y 22,
    // above their lower ends at 30, and closes the gaps there.
    for (int i = 0; i < 4; ++i)
        c.polygon({{22.0f + 6 * float(i), 8},
                   {27.0f + 6 * float(i), 8},
                   {27.0f + 6 * float(i), 30},
                   {22.0f + 6 * float(i), 30}},
                  s.base);
    c.polygon({{21, 22}, {47, 22}, {47, 46}, {21, 46}}, s.base);
    c.polygon(turned({{8, 26}, {14, 26}, {14, 42}, {8, 42}}, {14, 40}, -0.6f), s.base);
    bool metal = k == ArmorKind::Chain || k == ArmorKind::Splint || k == ArmorKind::Plate;
    c.polygon({{18, 44}, {50, 44}, {52, 58}, {16, 58}}, metal ? scaled(s.base, 0.8f) : scaled(s.base, 0.7f));
    if (s.tier >= 1) c.polygon({{21, 31}, {47, 31}, {47, 35}, {21, 35}}, s.trim);
}

void feet_icon(Canvas& c, const ItemStyle& s, ArmorKind k) {
    // Cloth gives a low shoe and other kinds a tall boot; the trim band uses the same value and
    // follows the upper edge.
    float top = k == ArmorKind::Cloth ? 28.0f : 8.0f;
    c.polygon({{18, top}, {38, top}, {38, 38}, {54, 44}, {57, 54}, {18, 54}}, s.base);
    c.polygon({{17, 53}, {58, 53}, {58, 58}, {17, 58}}, scaled(s.base, 0.45f));
    if (s.tier >= 1) c.polygon({{17, top}, {39, top}, {39, top + 5}, {17, top + 5}}, s.trim);
}

// Draws the pair by repeating one bracer 24 pixels to the right. The armour kind is unnamed
// because the shape does not depend on it.
void wrists_icon(Canvas& c, const ItemStyle& s, ArmorKind) {
    for (float x : {10.0f, 34.0f}) {
        c.polygon({{x + 2, 10}, {x + 18, 10}, {x + 20, 54}, {x, 54}}, s.base);
        c.polygon({{x + 1, 14}, {x + 19, 14}, {x + 19, 19}, {x + 1, 19}},
                  s.tier ? s.trim : scaled(s.base, 0.6f));
        c.polygon({{x + 1, 44}, {x + 20, 44}, {x + 20, 49}, {x + 1, 49}},
                  s.tier ? s.trim : scaled(s.base, 0.6f));
    }
}

void cloak_icon(Canvas& c, const ItemStyle& s) {
    c.polygon({{22, 10}, {42, 10}, {55, 58}, {9, 58}}, s.base);
    c.polygon({{28, 14}, {36, 14}, {36, 56}, {28, 56}}, scaled(s.base, 0.75f));
    c.ellipse({32, 11}, {14, 5}, scaled(s.base, 0.7f));
    c.ellipse({32, 14}, {4, 4}, s.trim);
    if (s.tier >= 1) c.polygon({{9, 54}, {55, 54}, {55, 58}, {9, 58}}, s.trim);
}

// The rim, the face and the mark are shades of the one colour passed in, so gold, silver and
// copper differ only by that argument.
void coin_icon(Canvas& c, Colour col) {
    c.ellipse({32, 32}, {25, 25}, scaled(col, 0.75f));
    c.ellipse({32, 32}, {20, 20}, col);
    c.polygon({{29, 20}, {35, 20}, {35, 44}, {29, 44}}, scaled(col, 0.7f));
    c.ellipse({25, 24}, {4, 4}, {1, 1, 1}, 0.5f, false);
}

void scroll(Canvas& c) {
    c.polygon({{12, 12}, {52, 12}, {52, 52}, {12, 52}}, {0.93f, 0.86f, 0.66f});
    c.ellipse({32, 12}, {22, 4.5f}, {0.82f, 0.72f, 0.5f});
    c.ellipse({32, 52}, {22, 4.5f}, {0.82f, 0.72f, 0.5f});
}

void deed_icon(Canvas& c, int kind) {
    scroll(c);
    Colour ink{0.35f, 0.22f, 0.12f};
    // 0 is a house, 1 a chapel with a cross, and other values a tavern. The seal comes last
    // because it overlaps the lower right of the scroll.
    if (kind == 0) {
        c.polygon({{22, 30}, {32, 20}, {42, 30}, {42, 44}, {22, 44}}, ink);
    } else if (kind == 1) {
        c.polygon({{26, 32}, {32, 26}, {38, 32}, {38, 46}, {26, 46}}, ink);
        c.polygon({{30, 16}, {34, 16}, {34, 28}, {30, 28}}, ink);
        c.polygon({{27, 19}, {37, 19}, {37, 22}, {27, 22}}, ink);
    } else {
        c.polygon({{16, 32}, {26, 24}, {36, 32}, {48, 32}, {48, 44}, {16, 44}}, ink);
        c.polygon({{38, 24}, {42, 24}, {42, 32}, {38, 32}}, ink);
    }
    c.ellipse({47, 47}, {7, 7}, {0.75f, 0.1f, 0.1f});
}

std::vector<uint8_t> finish(Canvas& c) {
    // The outline is added once, after the last shape, so callers must finish drawing before they
    // call this.
    c.outline(kInk, 1.6f);
    return c.png(true);
}

// Kinds with a fixed picture return from the switch at once, which also skips the tier gem.
// Everything else is chosen by hand kind first and by slot only when there is none.
std::vector<uint8_t> item_icon(const ItemDef& item) {
    Canvas c(kIcon, kIcon);
    const ItemStyle s = item_style(item);
    const std::string slot = item.equip_slot.value_or("");
    switch (item.item_kind) {
        case ItemKind::Bread:
            c.ellipse({32, 36}, {25, 16}, {0.8f, 0.55f, 0.28f});
            c.ellipse({32, 32}, {21, 11}, {0.9f, 0.68f, 0.36f});
            for (float x : {22.0f, 32.0f, 42.0f})
                c.line({x - 4, 38}, {x + 4, 26}, 2.0f, {0.6f, 0.38f, 0.18f});
            return finish(c);
        case ItemKind::Cheese:
            c.polygon({{6, 40}, {56, 22}, {58, 50}, {6, 54}}, {0.95f, 0.8f, 0.3f});
            c.polygon({{6, 40}, {56, 22}, {58, 26}, {8, 43}}, {1.0f, 0.9f, 0.5f});
            for (V p : {V{22, 47}, V{40, 42}, V{50, 36}})
                c.ellipse(p, {3.5f, 3}, {0.8f, 0.62f, 0.18f}, 1.0f, false);
            return finish(c);
        case ItemKind::GoldCoin:
            coin_icon(c, {1.0f, 0.8f, 0.2f});
            return finish(c);
        case ItemKind::Stone:
            c.polygon({{10, 44}, {16, 22}, {30, 12}, {48, 16}, {56, 34}, {50, 52}, {20, 56}},
                      {0.58f, 0.57f, 0.55f});
            c.polygon({{18, 24}, {30, 15}, {44, 19}, {32, 30}}, {0.75f, 0.74f, 0.72f}, 0.8f);
            return finish(c);
        case ItemKind::Log: {
            Diagonal d{{10, 54}};
            c.polygon(d.rect(0, 46, -10, 10), {0.52f, 0.34f, 0.18f});
            c.ellipse(d.at(48, 0), {10, 10}, {0.85f, 0.68f, 0.45f});
            c.ellipse(d.at(48, 0), {5, 5}, {0.7f, 0.52f, 0.3f});
            return finish(c);
        }
        case ItemKind::HouseDeed:
            deed_icon(c, 0);
            return finish(c);
        case ItemKind::ChapelDeed:
            deed_icon(c, 1);
            return finish(c);
        case ItemKind::TavernDeed:
            deed_icon(c, 2);
            return finish(c);
        case ItemKind::Axe:
            axe_icon(c, s, false);
            return finish(c);
        case ItemKind::Pickaxe:
            axe_icon(c, s, true);
            return finish(c);
        default:
            break;
    }
    if (item.hand_kind) {
        switch (*item.hand_kind) {
            case HandKind::Sword:
                sword_icon(c, s, 40, 4);
                break;
            case HandKind::Dagger:
                sword_icon(c, s, 20, 4.5f);
                break;
            case HandKind::Staff:
                staff_icon(c, s);
                break;
            case HandKind::Shield:
                shield_icon(c, s);
                break;
        }
    } else if (slot == "Back") {
        cloak_icon(c, s);
    } else {
        // Items without an armour kind are drawn as cloth. A slot name not matched below ends up
        // with the bracers.
        ArmorKind k = item.armor_kind.value_or(ArmorKind::Cloth);
        if (slot == "Head")
            head_icon(c, s, k);
        else if (slot == "Chest")
            chest_icon(c, s, k);
        else if (slot == "Legs")
            legs_icon(c, s, k);
        else if (slot == "Hands")
            hands_icon(c, s, k);
        else if (slot == "Feet")
            feet_icon(c, s, k);
        else
            wrists_icon(c, s, k);
    }
    // Has to come after the picture it overlaps and before finish. Items of level 0 get no gem.
    if (item.item_level > 0) tier_gem(c, s.tier);
    return finish(c);
}

std::vector<uint8_t> fist_icon() {
    Canvas c(kIcon, kIcon);
    Colour skin{0.9f, 0.7f, 0.55f};
    c.polygon({{14, 22}, {50, 22}, {52, 48}, {44, 56}, {18, 56}, {12, 44}}, skin);
    for (int i = 0; i < 4; ++i)
        c.ellipse({19.0f + 9 * float(i), 24}, {5.5f, 6}, scaled(skin, 1.05f));
    // Starts at 1 because three creases part four knuckles: the first, at x 23.5, lies midway
    // between the centres at 19 and 28.
    for (int i = 1; i < 4; ++i)
        c.line({14.5f + 9 * float(i), 20}, {14.5f + 9 * float(i), 32}, 1.2f, scaled(skin, 0.6f));
    c.polygon({{12, 36}, {34, 34}, {34, 40}, {14, 44}}, scaled(skin, 0.92f));
    c.polygon({{18, 54}, {44, 54}, {44, 62}, {18, 62}}, {0.5f, 0.33f, 0.2f});
    return finish(c);
}

std::vector<uint8_t> campfire_icon() {
    Canvas c(kIcon, kIcon);
    // Two copies of one log, turned by opposite angles about its centre {32, 52}, form a cross.
    // The flames follow, outer before inner, so each covers what lies behind it.
    c.polygon(turned({{10, 48}, {54, 48}, {54, 56}, {10, 56}}, {32, 52}, 0.3f), {0.5f, 0.32f, 0.16f});
    c.polygon(turned({{10, 48}, {54, 48}, {54, 56}, {10, 56}}, {32, 52}, -0.3f), {0.45f, 0.29f, 0.14f});
    c.polygon({{18, 48}, {22, 26}, {28, 34}, {32, 8}, {38, 30}, {42, 22}, {46, 48}}, {1.0f, 0.45f, 0.1f});
    c.polygon({{25, 48}, {29, 34}, {32, 38}, {35, 24}, {40, 48}}, {1.0f, 0.85f, 0.3f});
    return finish(c);
}

std::vector<uint8_t> backpack_icon() {
    Canvas c(kIcon, kIcon);
    Colour leather{0.72f, 0.5f, 0.28f};
    c.line({24, 10}, {24, 4}, 3, scaled(leather, 0.7f));
    c.polygon({{22, 4}, {42, 4}, {42, 8}, {22, 8}}, scaled(leather, 0.7f));
    c.polygon({{12, 16}, {52, 16}, {54, 58}, {10, 58}}, leather);
    // The flap shares the bag's upper edge and is drawn over it; the clasp then covers the middle
    // of the flap's lower edge at y 34.
    c.polygon({{12, 16}, {52, 16}, {50, 34}, {14, 34}}, scaled(leather, 1.15f));
    c.polygon({{29, 30}, {35, 30}, {35, 38}, {29, 38}}, {0.9f, 0.75f, 0.3f});
    c.polygon({{16, 42}, {48, 42}, {48, 54}, {16, 54}}, scaled(leather, 0.85f));
    return finish(c);
}

std::vector<uint8_t> armour_icon() {
    Canvas c(kIcon, kIcon);
    Colour steel{0.82f, 0.84f, 0.88f};
    c.polygon({{20, 8},
               {26, 8},
               {32, 14},
               {38, 8},
               {44, 8},
               {58, 18},
               {53, 32},
               {46, 29},
               {46, 56},
               {18, 56},
               {18, 29},
               {11, 32},
               {6, 18}},
              steel);
    c.ellipse({13, 17}, {8, 6}, scaled(steel, 1.1f));
    c.ellipse({51, 17}, {8, 6}, scaled(steel, 1.1f));
    c.line({32, 18}, {32, 52}, 2.0f, scaled(steel, 0.6f));
    c.polygon({{18, 40}, {46, 40}, {46, 44}, {18, 44}}, {0.9f, 0.72f, 0.22f});
    return finish(c);
}

// ------------------------------------------------------------------ textures

uint32_t hash(uint32_t x) {
    // Unsigned arithmetic wraps, so the result is well defined and the same on each run. The shift
    // and odd-multiplier steps are all reversible, so different inputs never give the same output;
    // 0 maps to 0.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
float lattice(int x, int y, int period, uint32_t seed) {
    // The remainder of a negative number is negative or zero in C++, so the period is added and
    // the remainder taken again: with period 8, -1 becomes 7 and 8 becomes 0. period must be
    // positive.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    // Keeps the low 16 bits, giving a value from 0 to 1 with both ends possible.
    return float(hash(uint32_t(x) * 73856093U ^ uint32_t(y) * 19349663U ^ seed) & 0xffff) / 65535.0f;
}
// Value noise on a torus: the image wraps seamlessly.
float periodic_noise(float u, float v, int period, uint32_t seed) {
    float x = u * float(period), y = v * float(period);
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    float fx = x - float(xi), fy = y - float(yi);
    // Eased fractions have zero slope at the lattice points, so no creases show there: 0.25
    // becomes 0.156 and 0.5 stays 0.5.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    // xi + 1 may equal the period; lattice wraps it to 0, which joins the right edge to the left.
    float a = lattice(xi, yi, period, seed), b = lattice(xi + 1, yi, period, seed);
    float c = lattice(xi, yi + 1, period, seed), d = lattice(xi + 1, yi + 1, period, seed);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}
float fbm(float u, float v, uint32_t seed) {
    // The weights add up to 1, so the sum stays within 0 to 1. The periods are whole numbers,
    // which keeps the sum seamless, and separate seeds keep the layers from repeating one another.
    return 0.5f * periodic_noise(u, v, 4, seed) + 0.3f * periodic_noise(u, v, 8, seed + 1) +
           0.2f * periodic_noise(u, v, 16, seed + 2);
}

struct Ground {
    const char* name;
    Colour dark, light;
    uint32_t seed;
    int pattern;  // 0 plain, 1 cobbles, 2 flagstones, 3 blades, 4 planks, 5 ripples
};

// Flagstone and plank joints come every 16 pixels, so the size has to stay a multiple of 16 for
// whole slabs and planks.
constexpr int kTex = 64;

std::vector<uint8_t> ground_texture(const Ground& g) {
    // Terrain tiles are laid in four turns, so the pattern is made symmetric under the square's turns
    // and mirrors: all four edges then carry the same profile and neighbouring tiles join.
    const bool symmetric = g.pattern != 4 && g.pattern != 5;
    std::vector<float> field(kTex * kTex);
    for (int y = 0; y < kTex; ++y)
        for (int x = 0; x < kTex; ++x) {
            // Samples at pixel centres: pixel 0 is at 0.0078 and pixel 63 at 0.9922, so the step
            // across the wrap equals the steps inside the tile.
            float u = (float(x) + 0.5f) / kTex, v = (float(y) + 0.5f) / kTex;
            float n = fbm(u, v, g.seed);
            float grain = lattice(x, y, kTex, g.seed + 17);
            switch (g.pattern) {
                case 1: {  // cobbles: bright stones with dark gaps
                    float cell = periodic_noise(u, v, 8, g.seed + 5);
                    // The threshold turns smooth noise into two levels, 0.8 for stones and 0.3 for
                    // gaps, and the other 55 percent keeps some variation within both.
                    n = 0.55f * n + 0.45f * (cell > 0.5f ? 0.8f : 0.3f);
                    break;
                }
                case 2: {  // flagstones
                    // Joints lie at every sixteenth row and column. The averaging further down
                    // also mirrors them, so column 16 shows up at column 47 as well.
                    int fx = x % 16, fy = y % 16;
                    n = (fx == 0 || fy == 0) ? 0.1f : 0.4f + 0.6f * n;
                    break;
                }
                case 3:  // grass blades
                    // About three pixels in ten have a grain above 0.7 and count as full bright;
                    // the others contribute 0.42 or less before weighting.
                    n = 0.6f * n + 0.4f * (grain > 0.7f ? 1.0f : grain * 0.6f);
                    break;
                case 4: {  // planks along x, seams every 16 pixels
                    int py = y % 16;
                    // Integer division numbers the planks 0 to 3, and 0.37 per plank moves each to
                    // another part of the noise so that their grain differs.
                    float grain_line = periodic_noise(u, v * 0.25f + float(y / 16) * 0.37f, 8, g.seed + 9);
                    n = py == 0 ? 0.05f : 0.35f + 0.4f * grain_line + 0.25f * n;
                    break;
                }
                case 5:  // gentle ripples
                    // 2 * u gives two whole waves across the tile, so the left and right edges
                    // meet; the noise bends the waves and wraps as well. The result stays between
                    // 0.2 and 1.
                    n = 0.5f + 0.5f * std::sin(6.2831853f * (2 * u + 0.6f * fbm(u, v, g.seed + 3))) * 0.6f +
                        0.2f * n;
                    break;
                default:
                    n = 0.8f * n + 0.2f * grain;
                    break;
            }
            field[size_t(y * kTex + x)] = n;
        }
    if (symmetric) {
        // The averages go into a second array, because later pixels still need the original
        // values.
        std::vector<float> sym(field.size());
        const int m = kTex - 1;
        for (int y = 0; y < kTex; ++y)
            for (int x = 0; x < kTex; ++x) {
                float s = 0;
                // These are the pixel's images under the turns and mirrors of the square. For {0,
                // 10} they are the points 10 and 53 along all four edges, so those end up equal.
                for (auto [a, b] :
                     {std::pair{x, y}, std::pair{m - x, y}, std::pair{x, m - y}, std::pair{m - x, m - y},
                      std::pair{y, x}, std::pair{m - y, x}, std::pair{y, m - x}, std::pair{m - y, m - x}})
                    s += field[size_t(b * kTex + a)];
                sym[size_t(y * kTex + x)] = s / 8;
            }
        // Averaging flattens the contrast; stretch it back.
        float lo = 1, hi = 0;
        // lo and hi start at opposite ends, which works because the field values lie between 0 and
        // 1.
        for (float v : sym)
            lo = std::min(lo, v), hi = std::max(hi, v);
        // Maps lo to 0 and hi to 1: with 0.3 and 0.7, 0.4 becomes 0.25. The lower bound on the
        // divisor avoids a division by zero on a flat field.
        for (float& v : sym)
            v = (v - lo) / std::max(1e-3f, hi - lo);
        field = sym;
    }
    Canvas c(kTex, kTex);
    for (int y = 0; y < kTex; ++y)
        for (int x = 0; x < kTex; ++x) {
            Colour col = mix(g.dark, g.light, std::clamp(field[size_t(y * kTex + x)], 0.0f, 1.0f));
            c.set(x, y, {col.r, col.g, col.b, 1});
        }
    return c.png(false);
}

// Names become the file names under textures/. Seeds differ so that grounds with the same pattern,
// such as path and crag, get different noise.
const Ground kGrounds[] = {
    {"water", {0.62f, 0.78f, 0.9f}, {0.95f, 0.98f, 1.0f}, 11, 5},
    {"beach", {0.78f, 0.7f, 0.5f}, {0.93f, 0.87f, 0.68f}, 12, 0},
    {"grass", {0.24f, 0.45f, 0.18f}, {0.45f, 0.68f, 0.3f}, 13, 3},
    {"path", {0.38f, 0.34f, 0.3f}, {0.66f, 0.61f, 0.53f}, 14, 1},
    {"desert", {0.75f, 0.58f, 0.36f}, {0.9f, 0.75f, 0.5f}, 15, 0},
    {"wood", {0.25f, 0.15f, 0.08f}, {0.66f, 0.47f, 0.27f}, 16, 4},
    {"deadgrass", {0.45f, 0.4f, 0.22f}, {0.7f, 0.64f, 0.38f}, 17, 3},
    {"darkmoss", {0.1f, 0.2f, 0.12f}, {0.26f, 0.38f, 0.22f}, 18, 0},
    {"crag", {0.32f, 0.3f, 0.29f}, {0.6f, 0.58f, 0.55f}, 19, 1},
    {"ash", {0.2f, 0.19f, 0.19f}, {0.42f, 0.4f, 0.39f}, 20, 0},
    {"snow", {0.8f, 0.84f, 0.9f}, {0.97f, 0.98f, 1.0f}, 21, 0},
    {"crypt", {0.2f, 0.19f, 0.23f}, {0.42f, 0.4f, 0.46f}, 22, 2},
};

}  // namespace

// Drawing is deferred: each job pairs a path with a function that makes the image. Capturing g by
// reference works because kGrounds lives for the whole program.
void add_textures(std::vector<AssetJob>& jobs) {
    for (const Ground& g : kGrounds)
        jobs.push_back({std::string("textures/") + g.name + ".png", [&g] { return ground_texture(g); }});
    jobs.push_back({"textures/gui/BackPack.png", backpack_icon});
    jobs.push_back({"textures/gui/Chest.png", armour_icon});
}

void add_icons(std::vector<AssetJob>& jobs) {
    for (const ItemDef& item : shared::items::all_items()) {
        // The job keeps only the item's address, so the list returned by all_items must outlive
        // the jobs.
        const ItemDef* p = &item;
        jobs.push_back({"textures/items/" + item.image + ".png", [p] { return item_icon(*p); }});
    }
    // The pictures from here on are not driven by the item list, so their paths are written out.
    jobs.push_back({"textures/items/Fist01.png", fist_icon});
    jobs.push_back({"textures/items/Campfire.png", campfire_icon});
    jobs.push_back({"textures/items/SilverCoin.png", [] {
                        Canvas c(kIcon, kIcon);
                        coin_icon(c, {0.82f, 0.84f, 0.88f});
                        return finish(c);
                    }});
    jobs.push_back({"textures/items/CopperCoin.png", [] {
                        Canvas c(kIcon, kIcon);
                        coin_icon(c, {0.82f, 0.5f, 0.26f});
                        return finish(c);
                    }});
}

}  // namespace assetgen
