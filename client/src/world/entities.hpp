#pragma once
// Scene entities made from the server's snapshots (players, monsters, non-player characters, corpses,
// buildings), and their motion between snapshots.
#include <glm/glm.hpp>

#include "client/src/entity_id.hpp"
#include "engine/ecs/world.hpp"

namespace client {

// The world position the entity moves towards.
struct RenderTarget {
    glm::vec3 value{0.0f};
};
// The heading (radians about the vertical axis) the entity turns towards.
struct YawTarget {
    float value = 0.0f;
};
// The player's own character.
struct LocalPlayer {};
// A player character's seated flag from the latest snapshot.
struct Seated {
    bool value = false;
    bool operator==(const Seated&) const = default;
};
// The ground height a corpse rests on, whatever its pose.
struct CorpseGround {
    float height = 0.0f;
};
// Fall-over progress of a corpse whose monster was seen dying: 0 upright .. 1 lying.
struct CorpseTumble {
    float t = 0.0f;
};

namespace entities {

// Every game frame: upserts one entity per snapshot thing and despawns what the snapshot no longer holds.
void sync_entities(engine::ecs::World& world);
// Every game frame: glides everything but corpses towards its target and eases its heading.
void lerp_to_target(engine::ecs::World& world);
// Every game frame: tips freshly dead monsters over in 0.45 seconds.
void corpse_tumble_system(engine::ecs::World& world);
// Every game frame: lifts or lowers each corpse so that its lowest mesh corner rests on its ground.
void corpse_ground_system(engine::ecs::World& world);

}  // namespace entities
}  // namespace client
