/*
 * Hashes an EntityId for unordered maps: the alternative it holds picks the fields to hash, and
 * its index is mixed in.
 */
#include "client/src/entity_id.hpp"

#include <functional>

#include "client/src/state.hpp"

namespace client {

namespace {
struct IdHasher {
    size_t operator()(const EntityId::Player& p) const { return std::hash<std::string>{}(p.key); }
    size_t operator()(const EntityId::Npc& n) const { return std::hash<std::string>{}(n.id); }
    size_t operator()(const EntityId::Mob& m) const { return std::hash<uint32_t>{}(m.id); }
    size_t operator()(const EntityId::Corpse& c) const { return std::hash<uint32_t>{}(c.id); }
    size_t operator()(const EntityId::Node& n) const { return tile(n.x, n.y); }
    size_t operator()(const EntityId::House& h) const { return tile(h.x, h.y); }
    size_t operator()(const EntityId::TradeChest&) const { return 0; }
    static size_t tile(int32_t x, int32_t y) { return TileHash{}(Tile{x, y}); }
};
}  // namespace

size_t EntityIdHash::operator()(const EntityId& id) const noexcept {
    // The index keeps equal fields of different kinds apart: Mob 7 and Corpse 7 share an inner
    // hash h but give h * 31 + 1 and h * 31 + 6. A TradeChest gives 5.
    return std::visit(IdHasher{}, id.v) * 31 + id.v.index();
}

}  // namespace client
