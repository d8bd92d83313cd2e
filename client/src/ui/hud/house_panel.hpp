#pragma once
// The own-building panel ("Demolish House" at the bottom centre while an own building is selected) and
// its demolish confirmation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/src/state.hpp"
#include "engine/ecs/world.hpp"
#include "shared/src/proto/records.hpp"

namespace client::house {

// The panel's root and its button.
struct HousePanel {};
struct DemolishButton {};
// The confirmation's root, with the tile of the building it was opened for: "Demolish" acts on that one
// even when the selection has moved since.
struct DemolishConfirmRoot {
    std::optional<Tile> tile;
};
// A confirmation button: 0 demolish, 1 cancel.
struct DemolishAction {
    uint8_t value = 0;
};

// Equal lengths and equal bytes once A to Z are mapped to a to z.
bool same_account(std::string_view owner, std::string_view account);
// "House", "Chapel", "Tavern".
std::string_view kind_name(shared::proto::HouseKind kind);
// The refund line of the confirmation: 40 % of that kind's deed cost, each entry rounded down.
std::string refund_text(shared::proto::HouseKind kind);
// The first building of the snapshot on that tile.
const shared::proto::HouseSnapshot* house_at(const shared::proto::WorldSnapshot& snapshot, Tile tile);

// Every game frame: the panel follows whether an own building is selected; a selection whose building
// is gone is cleared.
void ensure_house_panel(engine::ecs::World& world);
// Every game frame: the panel's button opens the confirmation.
void house_panel_system(engine::ecs::World& world);
// Every game frame: the confirmation follows its flag.
void ensure_demolish_confirm(engine::ecs::World& world);
// Every game frame: "Demolish" sends the request for the dialog's building; both buttons close it.
void demolish_confirm_system(engine::ecs::World& world);

}  // namespace client::house
