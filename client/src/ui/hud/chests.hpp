#pragma once
// The trade chest and house chest windows' content: intro, the coins in the chest, "Put" and "Take"
// coin buttons, a grid of item places inside a drop pane, and a usage hint.
#include <cstdint>
#include <limits>
#include <string>

#include "client/src/state.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/entity.hpp"
#include "shared/src/proto/records.hpp"

namespace engine::ecs {
class World;
}

namespace client {

// The trade chest's drop area.
struct ChestPane {};
// A trade chest place: its index in the chest's slot list.
struct ChestSlot {
    uint64_t index = 0;
};
// A trade chest coin button: `amount` copper into the chest (deposit) or out of it.
struct ChestCoinButton {
    int64_t amount = 0;
    bool deposit = false;
};
struct HouseChestPane {};
struct HouseChestSlot {
    uint64_t index = 0;
};
struct HouseChestCoinButton {
    int64_t amount = 0;
    bool deposit = false;
};

namespace slots {

// "All": the server moves as much as there is.
inline constexpr int64_t kAllCoins = std::numeric_limits<int64_t>::max();

// One coin button as the last child of `parent`; `house` picks HouseChestCoinButton over ChestCoinButton.
void coin_button_impl(widgets::Parent parent, bool deposit, std::string label, int64_t amount, bool house);
// The trade chest content from the world snapshot's chest; nothing while the snapshot has none.
void build_chest_content(widgets::Parent content, const shared::proto::WorldSnapshot& snapshot);
// The house chest content, with the player's purse; nothing before the first chest has arrived.
void build_house_chest_content(widgets::Parent content, const HouseChestState& chest,
                               const PlayerData& player);
// The two windows' content builders.
void fill_trade_chest(engine::ecs::World& world, engine::ecs::Entity content);
void fill_house_chest(engine::ecs::World& world, engine::ecs::Entity content);

}  // namespace slots
}  // namespace client
