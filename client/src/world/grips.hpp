#pragma once
// The built-in gear placements: grips of held and worn item models on the anchor nodes of the body
// model, the mount table, and the rules that pick a grip. Plain data over the shared item rules, so the
// asset generator builds its item models against the very tables the client applies.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <glm/glm.hpp>

#include "shared/src/equipment.hpp"

namespace engine::ecs {
struct Transform;
}

namespace client {

// The placement of one item model in its anchor node's local space.
struct Grip {
    glm::vec3 t{0.0f};
    glm::vec3 r{0.0f};  // Euler angles in radians, applied X, then Y, then Z (intrinsic)
    float s = 1.0f;

    // Translation t, rotation Rx(r.x) * Ry(r.y) * Rz(r.z), uniform scale s: as a transform (defined with
    // the gear systems, which use the ECS) and as a matrix.
    engine::ecs::Transform transform() const;
    glm::mat4 matrix() const;
    bool operator==(const Grip&) const = default;
};

// Fallback grips of held models without an entry of their own; the admin panel edits them live.
struct WeaponGrip {
    Grip grip{{0.01f, -0.01f, 0.51f}, {1.4f, 1.55f, 0.15f}, 1.25f};
};
struct ShieldGrip {
    Grip grip{{-0.1f, 0.0f, -0.02f}, {1.7f, -1.6f, 3.2f}, 0.9f};
};
struct DaggerGrip {
    Grip grip{{-0.01f, -0.06f, -0.01f}, {1.4f, -1.55f, 0.45f}, 0.9f};
};

using GripMap = std::unordered_map<std::string, Grip>;

// Held-model grips keyed "{model}@{anchor}", "{model}" or "{HandKind}@{anchor}". Starts with the
// built-in entries.
struct HeldGrips {
    GripMap entries = builtin();

    static HeldGrips default_() { return HeldGrips{}; }
    static GripMap builtin();
};

// Worn-model grips keyed "{model}@{anchor}" (one copy) or "{model}" (tuned for the slot's primary mount).
// Starts with the built-in entries.
struct WornGrips {
    GripMap entries = builtin();

    static WornGrips default_() { return WornGrips{}; }
    static GripMap builtin();
};

// Which parts of a worn model the copy on a mount keeps.
enum class MountSide : uint8_t { Whole = 0, Left = 1, Right = 2, Unmarked = 3 };

// "Whole", "Left", "Right", "Unmarked": the names in log lines.
std::string_view name(MountSide side);

// One anchor on which a copy of a worn slot's model is placed.
struct Mount {
    std::string_view anchor;
    Grip grip;
    shared::equipment::EquipSlot slot;
    MountSide side;
};

// The index into this table identifies a mount.
extern const std::array<Mount, 12> MOUNTS;

namespace weapon {

// The grip of a held model on an anchor: model key, bare model key, hand-kind key, then the fallback.
Grip held_grip(const HeldGrips& grips, std::string_view model, std::string_view anchor, Grip fallback);
// The grip of one worn copy of a model on a mount.
Grip worn_grip(const WornGrips& grips, std::string_view model, const Mount& mount);
// The default grip of the slot's primary mount; none for slots without mounts.
std::optional<Grip> mount_default_grip(shared::equipment::EquipSlot slot);

}  // namespace weapon
}  // namespace client
