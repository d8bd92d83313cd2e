#pragma once
// The action bar: five slots at the bottom centre; the first is the auto-attack button showing the
// main-hand weapon.
#include <string>
#include <string_view>

#include "engine/ecs/commands.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"
#include "shared/src/proto/records.hpp"

namespace client::actionbar {

// The attack slot.
struct ActionbarAttack {};
// The attack slot's icon image.
struct ActionbarIcon {};

inline constexpr std::string_view kAttackTooltip = "Auto Attack  [1]";

// "textures/items/{key}.png".
std::string item_icon_path(std::string_view image_key);
// The attack icon's path for the equipment: the main-hand weapon's image, or the fist.
std::string attack_icon_path(const shared::proto::EquipmentMap& equipment);

// The row and its five slots under `parent` (the HUD root).
void spawn_actionbar(engine::ecs::Commands& commands, engine::ecs::Entity parent);
// Every game frame in which PlayerData changed (and on the first run): the attack icon follows the main
// hand.
void actionbar_icon_system(engine::ecs::World& world);
// Every game frame: a press on the attack slot sends one attack request.
void actionbar_click_system(engine::ecs::World& world);

}  // namespace client::actionbar
