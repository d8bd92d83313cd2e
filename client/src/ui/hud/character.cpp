/*
 * Lays out the character window: two columns of equipment tiles around the paperdoll, the hands
 * below them, and a line of stats. fill_player gathers the data from the world and hands it to
 * build_player_content, which places the tiles by slot number. Each tile looks up its own slot in
 * the equipment map and carries that number in its button component.
 */
#include "client/src/ui/hud/character.hpp"

#include <string>

#include <fmt/format.h>

#include "client/src/ui/hud/inventory.hpp"
#include "client/src/ui/hud/tooltip.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/items.hpp"

namespace client::slots {
namespace ui = engine::ui;
using shared::equipment::EquipSlot;

namespace {
// A white tint keeps the icon's own colours, so only the alpha fades it.
constexpr ui::Color kDimmed = ui::Color::srgba(1, 1, 1, 0.35f);
constexpr ui::Color kDollBackground = ui::Color::srgb(0.15f, 0.15f, 0.18f);
}  // namespace

// The range check comes before the cast, so a number past the last slot gives an empty key and
// never becomes an EquipSlot.
std::string_view equip_key(uint64_t index) {
    if (index >= uint64_t(shared::equipment::kEquipSlotCount)) return {};
    return shared::equipment::key(static_cast<EquipSlot>(index));
}

// Picks one of three looks: the worn item, a faint copy of a two-handed main weapon, or the slot's
// initial.
void equip_tile(Parent parent, uint8_t index, const shared::equipment::EquipmentMap& equipment) {
    const std::string_view key = equip_key(index);
    const shared::items::ItemDef* def = nullptr;
    bool dimmed = false;
    // An entry in the map settles the matter even if its item name is unknown: def then stays null
    // and the tile shows the initial. The two-handed case is tried only when the off hand has no
    // entry.
    if (auto it = equipment.find(key); it != equipment.end()) {
        def = shared::items::item_by_name(it->second);
    } else if (index == uint8_t(EquipSlot::OffHand)) {
        // A two-handed weapon fills both hands: the off hand shows it, faint.
        if (auto main = equipment.find("MainHand"); main != equipment.end()) {
            const auto* m = shared::items::item_by_name(main->second);
            if (m && m->two_handed) {
                def = m;
                dimmed = true;
            }
        }
    }
    const Parent tile = parent.at(item_tile(parent, EquipSlotButton{index}));
    if (def) {
        // The faint off-hand copy gets this tooltip too, so it describes the main-hand weapon.
        tile.commands.entity(tile.entity).insert(TooltipItem{def->name, {}});
        item_icon(tile, *def, 26, dimmed ? kDimmed : ui::Color::white());
        return;
    }
    // Taking one character from position 0 is valid even for an empty label, which would leave the
    // tile blank.
    const std::string_view label = shared::equipment::label(static_cast<EquipSlot>(index));
    tile.spawn_child(ui::Node{}, ui::Text{.text = std::string(label.substr(0, 1)),
                                          .font_size = 12,
                                          .color = palette::text_alpha(0.18f)});
}

void equip_column(Parent parent, const std::array<uint8_t, 5>& indices,
                  const shared::equipment::EquipmentMap& equipment) {
    const Parent column = parent.at(
        parent.spawn_child(ui::Node{.flex_direction = ui::FlexDirection::Column, .row_gap = ui::px(3)}));
    for (uint8_t i : indices)
        equip_tile(column, i, equipment);
}

void build_player_content(Parent content, const PlayerData& player, std::optional<int32_t> own_health) {
    const auto& eq = player.equipment;
    const Parent top = content.at(content.spawn_child(ui::Node{.flex_direction = ui::FlexDirection::Row,
                                                               .align_items = ui::AlignItems::Center,
                                                               .column_gap = ui::px(3)}));
    // The numbers are EquipSlot values listed from top to bottom; changing the enum's order would
    // move items to other tiles.
    equip_column(top, {2, 3, 11, 4, 7}, eq);
    top.spawn_child(
        ui::Node{.width = ui::px(150), .height = ui::px(200), .border = ui::UiRect::all(ui::px(1))},
        ui::ImageNode{}, ui::BackgroundColor{kDollBackground}, ui::BorderColor{palette::kFrame},
        ui::Interaction::None, PaperdollImage{});
    equip_column(top, {8, 5, 6, 9, 10}, eq);

    const Parent hands =
        content.at(content.spawn_child(ui::Node{.flex_direction = ui::FlexDirection::Row,
                                                .justify_content = ui::JustifyContent::Center,
                                                .column_gap = ui::px(3)}));
    equip_tile(hands, uint8_t(EquipSlot::MainHand), eq);
    equip_tile(hands, uint8_t(EquipSlot::OffHand), eq);

    const auto& s = player.stats;
    // Without a known current health the maximum stands in, so a maximum of 120 reads "HP: 120 /
    // 120".
    content.spawn_child(
        ui::Node{},
        ui::Text{.text = fmt::format("HP: {} / {}   Attack: {}{}   DPS: {:.1f}   Armor: {}",
                                     own_health.value_or(s.max_health), s.max_health, s.base_damage,
                                     shared::equipment::dice_suffix(s.dice), s.dps, s.armor),
                 .font_size = 13,
                 .color = palette::text_alpha(0.8f)});
}

// Current health comes from the world snapshot, while maximum health and the other stats come from
// PlayerData. If the snapshot lacks the player's own character, health stays empty and the window
// is still built.
void fill_player(engine::ecs::World& world, engine::ecs::Entity content) {
    std::optional<int32_t> health;
    const auto& characters = world.resource<WorldState>().snapshot.characters;
    if (auto it = characters.find(world.resource<Session>().char_key()); it != characters.end())
        health = it->second.health;
    build_player_content({world.commands(), content}, world.resource<PlayerData>(), health);
}

}  // namespace client::slots
