#pragma once
// The client's built-in gear placements, as the generator uses them: item models are modelled where they
// should appear on the hero rig and then written through the inverse of the grip that the client
// applies out of the box, so they sit right without any tuning.
#include <string_view>

#include "client/src/world/grips.hpp"
#include "shared/src/items.hpp"

namespace assetgen {

using client::Grip;
using client::Mount;
using client::MOUNTS;
using client::MountSide;

// The grip a main-hand model gets on "hand_r", or an off-hand model on "hand_l".
Grip default_held_grip(const shared::items::ItemDef& item, bool off_hand);
// The grip a worn copy of the item gets on mount `mount` (an index into MOUNTS).
Grip default_worn_grip(std::string_view item_name, int mount);
// The first mount of the slot with this key in table order; 0 when none has it.
int first_mount(std::string_view slot_key);

}  // namespace assetgen
