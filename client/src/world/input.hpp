#pragma once
// The player's input to the world: movement keys, picking with the mouse, and deed placement.
#include <optional>
#include <string>
#include <utility>

#include <glm/glm.hpp>

#include "client/src/world/entities.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"
#include "shared/src/proto/records.hpp"

namespace client {

// The movement direction last sent to the server (map x, map y): unit length or zero.
struct MoveInput {
    glm::vec2 value{0.0f};
};

// What a world click picked, valid only in the frame of the click.
struct PickResult {
    std::optional<EntityId> target;
    glm::vec2 point{0.0f};  // its ground-plane position (world x, z)
};

// The building deed being placed.
struct PlacingDeed {
    std::optional<engine::ecs::Entity> ghost;
    std::optional<engine::ecs::Entity> hint;
    shared::proto::HouseKind kind = shared::proto::HouseKind::House;
    bool active = false;
    bool fresh = false;  // started this frame: the starting right click must not cancel it
    bool east = false;   // the door faces east (else south)
};

// The root of the placement ghost.
struct HouseGhost {};

namespace input {

inline constexpr const char* kPlacementHint = "Left-click: place   R: rotate door   Right-click/Esc: cancel";

// Every game frame: sends the held keys' direction, relative to the camera, when it changes.
void movement_input(engine::ecs::World& world);
// Sends a stop when the last direction sent was not zero, so the server does not walk on without us.
// Called when the game is left; call it before asking the server to leave the world.
void stop_moving(engine::ecs::World& world);
// Every game frame, after the HUD's hover detection: a click selects the nearest thing under the cursor.
void pick_system(engine::ecs::World& world);
// Every game frame, after the HUD's input: the ghost under the cursor, rotation, placing and cancelling.
void placement_system(engine::ecs::World& world);

// Key axes (x sideways, y forward; -1, 0 or 1 each) to a unit map direction, given the camera offset.
glm::vec2 move_direction(glm::vec2 keys, glm::vec3 camera_offset);
// The target kind and identifier text the server knows a picked thing by; none for houses and the chest.
std::optional<std::pair<shared::proto::TargetType, std::string>> target_of(const EntityId& id);
// The placement tile of a footprint of w x d tiles centred under the point (x, z) of the ground plane.
glm::ivec2 deed_tile(glm::vec2 point, int32_t w, int32_t d);

}  // namespace input
}  // namespace client
