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

#include "client/src/world/grips.hpp"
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

// Anchor node names that gear is attached to.
inline constexpr std::array<std::string_view, 7> kAnchorNames = {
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
