#pragma once
// The inventory window's content (a 3 × 5 bag grid and the purse), and the item-place look that every
// item window shares: a framed 40 px tile with the item's icon, its stack amount and its tooltip.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "client/src/state.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/items.hpp"
#include "shared/src/proto/records.hpp"

namespace client {

// A bag tile: the inventory slot index (0 to 14).
struct InvSlot {
    uint64_t index = 0;
};

namespace slots {

using widgets::Parent;

inline constexpr engine::ui::Color kTileBackground = engine::ui::Color::srgb(0.08f, 0.08f, 0.10f);
inline constexpr int kBagColumns = 5;
inline constexpr int kBagRows = 3;

// An item place: 40 × 40, 1 px frame, children centred; it reacts to the pointer and carries `extra`.
template <class... X>
engine::ecs::Entity item_tile(Parent parent, X&&... extra) {
    namespace ui = engine::ui;
    return parent.spawn_child(ui::Node{.width = ui::px(40),
                                       .height = ui::px(40),
                                       .border = ui::UiRect::all(ui::px(1)),
                                       .justify_content = ui::JustifyContent::Center,
                                       .align_items = ui::AlignItems::Center},
                              ui::BorderColor{palette::kFrame}, ui::BackgroundColor{kTileBackground},
                              ui::Interaction::None, std::forward<X>(extra)...);
}

// The item's icon, `size` px square, multiplied by `tint`.
void item_icon(Parent tile, const shared::items::ItemDef& def, float size,
               engine::ui::Color tint = engine::ui::Color::white());
// A small number in a tile's bottom corner (right or left), `size` px at `alpha`.
void corner_text(Parent tile, std::string text, float size, float alpha, bool left = false);
// Fills a tile with a stack the catalogue knows: tooltip (with `extra`), 30 px icon, and the amount
// from 2 on. A stack of an unknown item leaves the tile empty. Returns the definition, if known.
const shared::items::ItemDef* fill_stack(Parent tile, const shared::proto::ItemStack& stack,
                                         std::string extra = {}, bool amount_left = false);
// One "coin icon, number" pair per part of `copper` (gold, silver, copper, zeros included).
// `margins` are the right margins after the gold, silver and copper numbers.
void coin_parts(Parent row, int64_t copper, float icon, float text, std::array<float, 3> margins);

// The inventory window's content under `content`: three rows of five bag tiles, then the purse.
void build_inventory_content(Parent content, const PlayerData& player);
// The inventory window's content builder: the player's bag and purse as last reported.
void fill_inventory(engine::ecs::World& world, engine::ecs::Entity content);

}  // namespace slots
}  // namespace client
