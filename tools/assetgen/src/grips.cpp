#include "tools/assetgen/src/grips.hpp"

#include <cstring>
#include <glm/gtc/matrix_transform.hpp>

namespace assetgen {

glm::mat4 GripValue::matrix() const {
    glm::mat4 m = glm::translate(glm::mat4(1), t);
    m = glm::rotate(m, r.x, glm::vec3(1, 0, 0));
    m = glm::rotate(m, r.y, glm::vec3(0, 1, 0));
    m = glm::rotate(m, r.z, glm::vec3(0, 0, 1));
    return glm::scale(m, glm::vec3(s));
}

const MountValue kMounts[12] = {
    {"Head", "neck", {{0, 0.1f, 0}}, Side::Whole},
    {"Chest", "spine_pivot", {{0, 0.2f, 0}}, Side::Whole},
    {"Back", "spine_pivot", {{0, 0.16f, -0.16f}}, Side::Whole},
    {"Legs", "leg_l_pivot", {{0.14f, -0.42f, 0}}, Side::Left},
    {"Legs", "leg_r_pivot", {{-0.14f, -0.42f, 0}}, Side::Right},
    {"Legs", "hips", {{0, -0.26f, 0}}, Side::Unmarked},
    {"Feet", "leg_l_pivot", {{0.12f, -0.74f, 0}}, Side::Left},
    {"Feet", "leg_r_pivot", {{-0.12f, -0.74f, 0}}, Side::Right},
    {"Hands", "hand_l", {{0.11f, 0, 0}}, Side::Left},
    {"Hands", "hand_r", {{-0.11f, 0, 0}}, Side::Right},
    {"Wrists", "hand_l", {{0.08f, 0.15f, 0}}, Side::Left},
    {"Wrists", "hand_r", {{-0.08f, 0.15f, 0}}, Side::Right},
};

namespace {
const GripValue kWeaponGrip{{0.01f, -0.01f, 0.51f}, {1.4f, 1.55f, 0.15f}, 1.25f};
const GripValue kShieldGrip{{-0.1f, 0, -0.02f}, {1.7f, -1.6f, 3.2f}, 0.9f};
const GripValue kAxeGrip{{-0.07f, 0.08f, 0.43f}, {1.4f, 0, 0.15f}, 1.25f};
const GripValue kPickaxeGrip{{0.07f, 0.06f, 0.37f}, {1.4f, 3.15f, 0.15f}, 1.25f};
const GripValue kStaffGrip{{0, 0, 0}, {0.186f, -0.424f, -0.04f}, 1.0f};

struct WornEntry {
    const char* name;
    GripValue grip;
};
const WornEntry kWorn[] = {
    {"Plate_Head_04", {{0, 0.12f, -0.01f}, {0, 0, 0}, 1.0f}},
    {"Plate_Chest_04", {{-0.01f, 0.23f, -0.0f}, {0, 0, 0}, 1.05f}},
    {"Plate_Feet_04", {{0.14f, -0.76f, 0.03f}, {0, 0, 0}, 1.15f}},
};

int primary_mount(const char* slot) {
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(kMounts[i].slot, slot) == 0) return i;
    return -1;
}
}  // namespace

GripValue default_held_grip(const shared::items::ItemDef& item, bool off_hand) {
    using shared::items::HandKind;
    if (off_hand) return kShieldGrip;
    if (item.name == "Axe_01") return kAxeGrip;
    if (item.name == "Pickaxe_01") return kPickaxeGrip;
    if (item.hand_kind == HandKind::Staff) return kStaffGrip;
    return kWeaponGrip;
}

GripValue default_worn_grip(std::string_view item_name, int mount) {
    const MountValue& m = kMounts[mount];
    for (const WornEntry& e : kWorn) {
        if (item_name != e.name) continue;
        const MountValue& p = kMounts[primary_mount(m.slot)];
        bool related = std::strcmp(m.anchor, p.anchor) == 0 || (p.side == Side::Left && m.side == Side::Right);
        if (!related) return m.grip;
        const GripValue& g = e.grip;
        float d = m.side == Side::Right ? -1.0f : 1.0f;
        GripValue out;
        out.t = {m.grip.t.x + d * (g.t.x - p.grip.t.x), m.grip.t.y + (g.t.y - p.grip.t.y),
                 m.grip.t.z + (g.t.z - p.grip.t.z)};
        out.r = m.grip.r + (g.r - p.grip.r);
        out.s = g.s / p.grip.s * m.grip.s;
        return out;
    }
    return m.grip;
}

}  // namespace assetgen
