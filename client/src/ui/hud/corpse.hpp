#pragma once
// The corpse loot window's content: the coins looted, the corpse's items as places, a hint.
#include <cstdint>

#include "client/src/state.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/entity.hpp"

namespace engine::ecs {
class World;
}

namespace client {

// A corpse loot place: the item's index in CorpseLootState::items.
struct CorpseSlot {
    uint64_t index = 0;
};

namespace slots {

// The corpse window's content under `content`; nothing before the first loot has arrived.
void build_corpse_content(widgets::Parent content, const CorpseLootState& loot);
// The corpse window's content builder.
void fill_corpse(engine::ecs::World& world, engine::ecs::Entity content);

}  // namespace slots
}  // namespace client
