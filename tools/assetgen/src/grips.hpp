#pragma once
// The client's built-in gear placements (its default grip tables and mount table). Item models are
// modelled where they should appear on the hero rig and then written through the inverse of the grip
// that the client applies out of the box, so they sit right without any tuning.
#include <string>
#include <string_view>

#include <glm/glm.hpp>

#include "shared/src/items.hpp"

namespace assetgen {

struct GripValue {
    glm::vec3 t{0};
    glm::vec3 r{0};
    float s = 1.0f;
    glm::mat4 matrix() const;  // T(t) * Rx(r.x) * Ry(r.y) * Rz(r.z) * S(s)
};

enum class Side { Whole, Left, Right, Unmarked };

struct MountValue {
    const char* slot;
    const char* anchor;
    GripValue grip;
    Side side;
};

// The twelve mounts in table order.
extern const MountValue kMounts[12];

// The grip a main-hand model gets on "hand_r", or an off-hand shield on "hand_l".
GripValue default_held_grip(const shared::items::ItemDef& item, bool off_hand);
// The grip a worn copy of the item gets on mount `mount`.
GripValue default_worn_grip(std::string_view item_name, int mount);

}  // namespace assetgen
