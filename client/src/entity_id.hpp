#pragma once
// The name of a world thing as the server knows it, shared by the world scene and the HUD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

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

}  // namespace client
