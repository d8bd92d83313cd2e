/*
 * Chooses where a gear model sits on the body by looking up string keys from most to least
 * specific, and turns the chosen grip into a matrix. Held models end at a fallback given by the
 * caller, worn ones at the default of their row in MOUNTS. A worn grip keyed by model alone is
 * tuned for the first row of its slot, and worn_grip carries its difference from that row's
 * default over to the mirrored row.
 */
#include "client/src/world/grips.hpp"

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "shared/src/items.hpp"

namespace client {
namespace items = shared::items;
using shared::equipment::EquipSlot;

// Each call multiplies on the right, so a vertex is scaled first, then turned about Z, Y and X,
// and moved last. The translation is therefore not affected by s.
glm::mat4 Grip::matrix() const {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), t);
    m = glm::rotate(m, r.x, glm::vec3(1, 0, 0));
    m = glm::rotate(m, r.y, glm::vec3(0, 1, 0));
    m = glm::rotate(m, r.z, glm::vec3(0, 0, 1));
    return glm::scale(m, glm::vec3(s));
}

GripMap HeldGrips::builtin() {
    return {
        {"Axe_01@hand_r", Grip{{-0.07f, 0.08f, 0.43f}, {1.4f, 0.0f, 0.15f}, 1.25f}},
        {"Pickaxe_01@hand_r", Grip{{0.07f, 0.06f, 0.37f}, {1.4f, 3.15f, 0.15f}, 1.25f}},
        {"Staff@hand_r", Grip{{0.0f, 0.0f, 0.0f}, {0.186f, -0.424f, -0.04f}, 1.0f}},
    };
}

GripMap WornGrips::builtin() {
    return {
        {"Plate_Head_04", Grip{{0.0f, 0.12f, -0.01f}, {0.0f, 0.0f, 0.0f}, 1.0f}},
        {"Plate_Chest_04", Grip{{-0.01f, 0.23f, -0.0f}, {0.0f, 0.0f, 0.0f}, 1.05f}},
        {"Plate_Feet_04", Grip{{0.14f, -0.76f, 0.03f}, {0.0f, 0.0f, 0.0f}, 1.15f}},
    };
}

std::string_view name(MountSide side) {
    switch (side) {
        case MountSide::Whole:
            return "Whole";
        case MountSide::Left:
            return "Left";
        case MountSide::Right:
            return "Right";
        case MountSide::Unmarked:
            return "Unmarked";
    }
    // Reached only by a value outside the enum.
    return "Whole";
}

namespace {
constexpr Grip at(float x, float y, float z) {
    return Grip{{x, y, z}, {0.0f, 0.0f, 0.0f}, 1.0f};
}
}  // namespace

// Row order matters within a slot: primary_mount takes the first row, and worn_grip carries a bare
// grip from a Left primary to a Right row, so Left rows stand before Right ones.
const std::array<Mount, 12> MOUNTS = {{
    {"neck", at(0, 0.1f, 0), EquipSlot::Head, MountSide::Whole},
    {"spine_pivot", at(0, 0.2f, 0), EquipSlot::Chest, MountSide::Whole},
    {"spine_pivot", at(0, 0.16f, -0.16f), EquipSlot::Back, MountSide::Whole},
    {"leg_l_pivot", at(0.14f, -0.42f, 0), EquipSlot::Legs, MountSide::Left},
    {"leg_r_pivot", at(-0.14f, -0.42f, 0), EquipSlot::Legs, MountSide::Right},
    {"hips", at(0, -0.26f, 0), EquipSlot::Legs, MountSide::Unmarked},
    {"leg_l_pivot", at(0.12f, -0.74f, 0), EquipSlot::Feet, MountSide::Left},
    {"leg_r_pivot", at(-0.12f, -0.74f, 0), EquipSlot::Feet, MountSide::Right},
    {"hand_l", at(0.11f, 0, 0), EquipSlot::Hands, MountSide::Left},
    {"hand_r", at(-0.11f, 0, 0), EquipSlot::Hands, MountSide::Right},
    {"hand_l", at(0.08f, 0.15f, 0), EquipSlot::Wrists, MountSide::Left},
    {"hand_r", at(-0.08f, 0.15f, 0), EquipSlot::Wrists, MountSide::Right},
}};

namespace weapon {
namespace {

// The first mount of the slot in table order.
const Mount* primary_mount(EquipSlot slot) {
    for (const Mount& m : MOUNTS)
        if (m.slot == slot) return &m;
    return nullptr;
}

const Grip* find(const GripMap& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

Grip held_grip(const HeldGrips& grips, std::string_view model, std::string_view anchor, Grip fallback) {
    if (const Grip* g = find(grips.entries, fmt::format("{}@{}", model, anchor))) return *g;
    if (const Grip* g = find(grips.entries, std::string(model))) return *g;
    // An unknown model, or an item without a hand kind, goes straight to the fallback.
    if (const items::ItemDef* item = items::item_by_name(model); item && item->hand_kind)
        if (const Grip* g = find(grips.entries, fmt::format("{}@{}", items::name(*item->hand_kind), anchor)))
            return *g;
    return fallback;
}

Grip worn_grip(const WornGrips& grips, std::string_view model, const Mount& mount) {
    if (const Grip* g = find(grips.entries, fmt::format("{}@{}", model, mount.anchor))) return *g;
    const Grip* bare = find(grips.entries, std::string(model));
    if (!bare) return mount.grip;
    const Mount* primary = primary_mount(mount.slot);
    const Mount& p = primary ? *primary : mount;
    // The hips row of Legs shares neither anchor nor a left-right pairing with the primary
    // leg_l_pivot, so it keeps its default grip.
    const bool related =
        mount.anchor == p.anchor || (p.side == MountSide::Left && mount.side == MountSide::Right);
    if (!related) return mount.grip;
    const Grip& g = *bare;
    const Grip& m = mount.grip;
    const float d = mount.side == MountSide::Right ? -1.0f : 1.0f;
    Grip out;
    // Plate_Feet_04 differs from the left foot default by (0.02, -0.02, 0.03). On the right foot x
    // is mirrored: -0.12 - 0.02 = -0.14, while y becomes -0.76 and z 0.03.
    out.t = {m.t.x + d * (g.t.x - p.grip.t.x), m.t.y + (g.t.y - p.grip.t.y), m.t.z + (g.t.z - p.grip.t.z)};
    out.r = m.r + (g.r - p.grip.r);
    // Scales combine as a ratio, so the primary's scale must not be zero; at() gives every table
    // row 1.
    out.s = g.s / p.grip.s * m.s;
    return out;
}

std::optional<Grip> mount_default_grip(EquipSlot slot) {
    if (const Mount* m = primary_mount(slot)) return m->grip;
    return std::nullopt;
}

}  // namespace weapon
}  // namespace client
