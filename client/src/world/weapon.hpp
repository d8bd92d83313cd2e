#pragma once
// Gear on characters: the placements (grips) of held and worn item models on named anchor nodes of a
// body model, the system that attaches those models and keeps them on their grips, and the pruning of
// the worn copies that show one side of a two-sided model.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <glm/glm.hpp>

#include "engine/assets/handle.hpp"
#include "engine/assets/scene.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/world.hpp"
#include "shared/src/equipment.hpp"

namespace engine::assets {
class AssetServer;
}

namespace client {

// The placement of one item model in its anchor node's local space.
struct Grip {
    glm::vec3 t{0.0f};
    glm::vec3 r{0.0f};  // Euler angles in radians, applied X, then Y, then Z (intrinsic)
    float s = 1.0f;

    // Translation t, rotation Rx(r.x) * Ry(r.y) * Rz(r.z), uniform scale s.
    engine::ecs::Transform transform() const;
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

// Anchor node names that gear is attached to.
inline constexpr std::array<std::string_view, 7> ANCHOR_NAMES = {
    "neck", "spine_pivot", "leg_l_pivot", "leg_r_pivot", "hips", "hand_l", "hand_r"};

// On a character root whose gear is shown.
struct GearAttach {
    std::map<std::string_view, engine::ecs::Entity> anchors;  // anchor name -> node
    std::map<std::string_view, std::string> shown;            // slot key -> model last applied ("" none)
    bool walked = false;                                      // the anchor search has run
};

// On a character root that shows an equipment map of its own (previews) instead of the snapshot's.
struct PreviewEquipment {
    shared::equipment::EquipmentMap equipment;
};

// On the root of a main-hand model.
struct WeaponModel {
    std::string model;
};
// On the root of an off-hand model.
struct OffhandModel {
    std::string model;
    bool shield = false;
};
// On the root of one worn copy.
struct WornPiece {
    std::string model;
    uint32_t mount = 0;   // index into MOUNTS
    bool pruned = false;  // side filtering done (from the start for Whole mounts)
};

namespace weapon {

// The grip of a held model on an anchor: model key, bare model key, hand-kind key, then the fallback.
Grip held_grip(const HeldGrips& grips, std::string_view model, std::string_view anchor, Grip fallback);
// The grip of one worn copy of a model on a mount.
Grip worn_grip(const WornGrips& grips, std::string_view model, const Mount& mount);
// The default grip of the slot's primary mount; none for slots without mounts.
std::optional<Grip> mount_default_grip(shared::equipment::EquipSlot slot);

// Scene 0 of "models/items/{model lower-cased}.glb"; loads in the background.
engine::assets::Handle<engine::assets::Scene> load_item(const engine::assets::AssetServer& assets,
                                                        std::string_view model);
// Whether the entity lies anywhere below the root (the root is not its own descendant).
bool is_descendant(const engine::ecs::World& world, engine::ecs::Entity root, engine::ecs::Entity entity);
// Whether the name contains "_" directly followed by the letter.
bool marked(std::string_view name, char letter);

// Every frame (game and character list): keeps held and worn models on their grips, finds each
// character's anchors once, and re-creates the models of the slots whose shown item changed.
void weapon_attach_system(engine::ecs::World& world);
// Every frame (game and character list): once a side copy's scene is spawned, removes the nodes of the
// other side.
void worn_prune_system(engine::ecs::World& world);

}  // namespace weapon
}  // namespace client
