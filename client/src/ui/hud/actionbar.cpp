/*
 * Builds the row of slots and keeps its first slot working. spawn_actionbar tags that slot's frame
 * with ActionbarAttack and its picture with ActionbarIcon, and the two systems later find them by
 * those tags, so no entity handle is stored. One system copies the equipped weapon's picture into
 * the icon, the other turns presses into messages to the server.
 */
#include "client/src/ui/hud/actionbar.hpp"

#include <vector>

#include <fmt/format.h>

#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/hud/tooltip.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/equipment.hpp"

namespace client::actionbar {
namespace ecs = engine::ecs;
namespace ui = engine::ui;

std::string item_icon_path(std::string_view image_key) {
    return fmt::format("textures/items/{}.png", image_key);
}

std::string attack_icon_path(const shared::proto::EquipmentMap& equipment) {
    return item_icon_path(shared::equipment::main_hand_weapon_image(equipment));
}

void spawn_actionbar(ecs::Commands& commands, ecs::Entity parent) {
    const ui::Color slot_back = ui::Color::srgb(0.08f, 0.08f, 0.10f);
    const ui::Color slot_frame = ui::Color::srgb(0.35f, 0.38f, 0.42f);
    // With left and right both 0 the row spans its parent, so centring the children keeps the
    // slots in the middle at any width.
    const ecs::Entity row = commands.entity(parent).spawn_child(
        ui::Node{
            .position_type = ui::PositionType::Absolute,
            .left = ui::px(0),
            .right = ui::px(0),
            .bottom = ui::px(6),
            .flex_direction = ui::FlexDirection::Row,
            .justify_content = ui::JustifyContent::Center,
            .column_gap = ui::px(6),
        },
        ActionBarRow{});
    const ui::Node slot{.width = ui::px(40),
                        .height = ui::px(40),
                        .border = ui::UiRect::all(ui::px(1)),
                        .justify_content = ui::JustifyContent::Center,
                        .align_items = ui::AlignItems::Center};
    for (int i = 0; i < 5; ++i) {
        const ecs::Entity s = commands.entity(row).spawn_child(slot, ui::BackgroundColor{slot_back},
                                                               ui::BorderColor{slot_frame});
        if (i != 0) continue;  // the other four are frames only: clicks on them go to the world
        commands.entity(s).insert(ui::Interaction::None, BlocksClicks{}, ActionbarAttack{},
                                  TooltipText{std::string(kAttackTooltip)});
        // The fist is only a starting picture; actionbar_icon_system replaces it once it sees the
        // new icon.
        commands.entity(s).spawn_child(ActionbarIcon{}, ui::Node{.width = ui::px(30), .height = ui::px(30)},
                                       ui::ImageNode{.path = item_icon_path("Fist01")});
    }
}

void actionbar_icon_system(ecs::World& world) {
    bool& ran = world.local<bool>();
    // A bar built after the last change (a new game) starts with the fist and needs the weapon too.
    const bool new_icon = !world.query<const ActionbarIcon&>(ecs::Added<ActionbarIcon>{}).empty();
    // Three things let the update through: the first run, changed player data, or an icon that has
    // just appeared.
    if (ran && !world.resource_changed<PlayerData>() && !new_icon) return;
    ran = true;
    const std::string path = attack_icon_path(world.resource<PlayerData>().equipment);
    // The path is written only where it differs, so an icon that is already right is left
    // untouched.
    for (auto [e, image] : world.query<ui::ImageNode&>(ecs::With<ActionbarIcon>{}))
        if (image->path != path) image.mut().path = path;
}

void actionbar_click_system(ecs::World& world) {
    // Presses are counted first and sent after the query has ended. The Changed filter keeps a
    // button that is held down from counting again in later frames.
    size_t presses = 0;
    for (auto [e, interaction] :
         world.query<const ui::Interaction&>(ecs::With<ActionbarAttack>{}, ecs::Changed<ui::Interaction>{}))
        if (interaction == ui::Interaction::Pressed) ++presses;
    for (size_t i = 0; i < presses; ++i)
        world.resource_mut<NetClient>().send(shared::proto::ClientMessage::AttackTarget{});
}

}  // namespace client::actionbar
