/*
 * Builds the inventory window and the pieces for showing an item in a tile. fill_inventory passes
 * the stored PlayerData to build_inventory_content, which lays out the bag through item_tile and
 * fill_stack and then the purse through coin_parts. The functions only spawn nodes under the
 * parent they are given and keep no state of their own.
 */
#include "client/src/ui/hud/inventory.hpp"

#include <array>
#include <string>

#include "client/src/theme.hpp"
#include "client/src/ui/hud/tooltip.hpp"
#include "shared/src/config.hpp"

namespace client::slots {
namespace ecs = engine::ecs;
namespace ui = engine::ui;

void item_icon(Parent tile, const shared::items::ItemDef& def, float size, ui::Color tint) {
    tile.spawn_child(ui::Node{.width = ui::px(size), .height = ui::px(size)},
                     ui::ImageNode{.path = theme::item_icon_path(def.image), .color = tint});
}

void corner_text(Parent tile, std::string text, float size, float alpha, bool left) {
    // Absolute positioning takes the number out of the tile's centred layout, so it does not push
    // the icon aside.
    ui::Node node{.position_type = ui::PositionType::Absolute, .bottom = ui::px(0)};
    (left ? node.left : node.right) = ui::px(2);
    tile.spawn_child(
        node, ui::Text{.text = std::move(text), .font_size = size, .color = palette::text_alpha(alpha)});
}

const shared::items::ItemDef* fill_stack(Parent tile, const shared::proto::ItemStack& stack,
                                         std::string extra, bool amount_left) {
    const shared::items::ItemDef* def = shared::items::item_by_name(stack.name);
    // This check comes before anything is added, so an unknown name leaves no tooltip or icon
    // behind.
    if (!def) return nullptr;
    // The tooltip goes on the tile itself, the entity that item_tile gave its Interaction, and not
    // on the icon child.
    tile.commands.entity(tile.entity).insert(TooltipItem{stack.name, std::move(extra)});
    item_icon(tile, *def, 30);
    if (stack.amount >= 2) corner_text(tile, std::to_string(stack.amount), 12, 1.0f, amount_left);
    return def;
}

// The three arrays run in step: margins[0] belongs to gold, margins[1] to silver and margins[2] to
// copper.
void coin_parts(Parent row, int64_t copper, float icon, float text, std::array<float, 3> margins) {
    const shared::config::Coins c = shared::config::split_coins(copper);
    const std::array<std::pair<const char*, int64_t>, 3> parts = {
        {{"GoldCoin", c.gold}, {"SilverCoin", c.silver}, {"CopperCoin", c.copper}}};
    for (size_t i = 0; i < parts.size(); ++i) {
        row.spawn_child(ui::Node{.width = ui::px(icon), .height = ui::px(icon)},
                        ui::ImageNode{.path = theme::item_icon_path(parts[i].first)});
        ui::Node number;
        number.margin.right = ui::px(margins[i]);
        row.spawn_child(
            number,
            ui::Text{.text = std::to_string(parts[i].second), .font_size = text, .color = palette::kText});
    }
}

void build_inventory_content(Parent content, const PlayerData& player) {
    // Null when the player has no inventory; the grid is then still drawn in full, with empty
    // tiles.
    const auto* slots = player.inventory ? &player.inventory->slots : nullptr;
    for (int r = 0; r < kBagRows; ++r) {
        ui::Node row{.flex_direction = ui::FlexDirection::Row, .column_gap = ui::px(3)};
        const Parent row_node = content.at(content.spawn_child(row));
        for (int c = 0; c < kBagColumns; ++c) {
            // Slots are numbered row by row: row 1, column 2 gives 1 * 5 + 2 = 7.
            const uint64_t index = uint64_t(r * kBagColumns + c);
            const Parent tile = row_node.at(item_tile(row_node, InvSlot{index}));
            // The size check lets a bag with fewer slots than the grid leave the remaining tiles
            // empty.
            if (slots && index < slots->size() && (*slots)[index]) fill_stack(tile, *(*slots)[index]);
        }
    }
    ui::Node purse{.flex_direction = ui::FlexDirection::Row,
                   .align_items = ui::AlignItems::Center,
                   .column_gap = ui::px(4)};
    purse.margin.top = ui::px(8);
    coin_parts(content.at(content.spawn_child(purse)), player.coins, 18, 13, {10, 10, 0});
}

void fill_inventory(ecs::World& world, ecs::Entity content) {
    build_inventory_content({world.commands(), content}, world.resource<PlayerData>());
}

}  // namespace client::slots
