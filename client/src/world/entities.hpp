#pragma once
// Scene entities made from the server's snapshots (players, monsters, non-player characters, corpses,
// buildings), and their motion between snapshots.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include <glm/glm.hpp>

#include "engine/ecs/world.hpp"

namespace client {

// The variants of EntityId, named through it (EntityId::Player); defined out here so that their member
// defaults are usable by std::variant.
namespace entity_id {
struct Player {
    std::string key;  // the snapshot key, "account:name" lower-cased
    bool operator==(const Player&) const = default;
};
struct Mob {
    uint32_t id = 0;
    bool operator==(const Mob&) const = default;
};
struct Npc {
    std::string id;
    bool operator==(const Npc&) const = default;
};
struct Node {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Node&) const = default;
};
struct House {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const House&) const = default;
};
struct TradeChest {
    bool operator==(const TradeChest&) const = default;
};
struct Corpse {
    uint32_t id = 0;
    bool operator==(const Corpse&) const = default;
};
}  // namespace entity_id

// A world thing as the server knows it.
struct EntityId {
    using Player = entity_id::Player;
    using Mob = entity_id::Mob;
    using Npc = entity_id::Npc;
    using Node = entity_id::Node;
    using House = entity_id::House;
    using TradeChest = entity_id::TradeChest;
    using Corpse = entity_id::Corpse;
    using Variant = std::variant<Player, Mob, Npc, Node, House, TradeChest, Corpse>;
    Variant v;

    EntityId() = default;
    template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
        (!std::is_same_v<std::remove_cvref_t<T>, EntityId>)EntityId(T&& t)
        : v(std::forward<T>(t)) {}

    template <class T>
    const T* as() const {
        return std::get_if<T>(&v);
    }
    bool operator==(const EntityId&) const = default;
};

struct EntityIdHash {
    size_t operator()(const EntityId& id) const noexcept;
};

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
