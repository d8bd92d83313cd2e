/*
 * Turns the CorpseLootState resource into the loot window's nodes: a line for coins, then either
 * "Empty." or rows of item tiles with a hint. Each tile's CorpseSlot ties it to a position in the
 * loot list, so the content must be rebuilt when that list changes.
 */
#include "client/src/ui/hud/corpse.hpp"

#include "client/src/ui/hud/inventory.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/config.hpp"

namespace client::slots {
namespace ui = engine::ui;

void build_corpse_content(Parent content, const CorpseLootState& loot) {
    if (!loot.corpse_id) return;
    if (loot.coins > 0) {
        ui::Node line;
        line.margin.bottom = ui::px(4);
        content.spawn_child(
            line, ui::Text{.text = "Looted " + shared::config::format_coins(loot.coins) + " to your purse.",
                           .font_size = 11,
                           .color = palette::text_alpha(0.65f)});
    }
    // Coins may still have been reported above; the early return also skips the click hint.
    if (loot.items.empty()) {
        content.spawn_child(ui::Node{},
                            ui::Text{.text = "Empty.", .font_size = 12, .color = palette::text_alpha(0.6f)});
        return;
    }
    engine::ecs::Entity row{};
    for (size_t i = 0; i < loot.items.size(); ++i) {
        // True for i = 0 as well, so row names a real node before the first tile is placed in it.
        if (i % kBagColumns == 0) {
            ui::Node r{.column_gap = ui::px(3)};
            r.margin.bottom = ui::px(3);
            row = content.spawn_child(r);
        }
        const Parent places = content.at(row);
        fill_stack(places.at(item_tile(places, CorpseSlot{i})), loot.items[i]);
    }
    content.spawn_child(
        ui::Node{},
        ui::Text{.text = "click an item to take it", .font_size = 11, .color = palette::text_alpha(0.5f)});
}

void fill_corpse(engine::ecs::World& world, engine::ecs::Entity content) {
    build_corpse_content({world.commands(), content}, world.resource<CorpseLootState>());
}

}  // namespace client::slots
