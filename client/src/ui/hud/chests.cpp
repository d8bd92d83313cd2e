/*
 * Builds the content of both chest windows with one template; a ChestLook supplies the texts and
 * sizes that differ, and the Pane and Slot types mark the nodes as belonging to one window or the
 * other. The fill functions take the state from the world's resources and pass it to the build
 * functions, which add nothing while there is no chest to show. Nothing here reacts to clicks or
 * drops: the nodes only carry the components that say which slot or how many coins are meant.
 */
#include "client/src/ui/hud/chests.hpp"

#include <array>
#include <utility>

#include "client/src/ui/hud/inventory.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/config.hpp"

namespace client::slots {
namespace ui = engine::ui;

namespace {

// What differs between the two chest windows.
struct ChestLook {
    const char* intro;
    // Last of the three margins given to coin_parts; 12 for the house chest, where the purse text
    // follows the coins, and 0 for the trade chest.
    float copper_margin;
    // The grid has rows * kBagColumns tiles, however many slots the chest's list holds.
    int rows;
    const char* hint;
    // Chooses the component type that coin_button_impl puts on the coin buttons.
    bool house;
};
constexpr ChestLook kTradeChest{"Shared chest \u2014 everyone sees the same items.", 0, 3,
                                "drag items here to put in - click a slot to take out", false};
constexpr ChestLook kHouseChest{"Only you can open this chest.", 12, 2,
                                "drag items here to store - click a slot to take out", true};

// Labels with their worth in copper: a silver is 100 and a gold 10000. "All" passes the int64_t
// maximum, so code that handles the amount must not add to it.
constexpr std::array<std::pair<const char*, int64_t>, 5> kCoinButtons = {
    {{"1c", 1}, {"10c", 10}, {"1s", 100}, {"1g", 10000}, {"All", kAllCoins}}};

ui::Node centred_row(float gap, float top) {
    ui::Node n{.flex_direction = ui::FlexDirection::Row,
               .align_items = ui::AlignItems::Center,
               .column_gap = ui::px(gap)};
    n.margin.top = ui::px(top);
    return n;
}

// Children are spawned in display order, top to bottom. A null purse leaves out the purse text.
template <class Pane, class Slot>
void build(Parent content, const ChestLook& look, const shared::proto::Inventory& items, int64_t coins,
           const PlayerData* purse) {
    ui::Node intro;
    intro.margin.bottom = ui::px(4);
    content.spawn_child(intro,
                        ui::Text{.text = look.intro, .font_size = 12, .color = palette::text_alpha(0.65f)});

    const Parent pot = content.at(content.spawn_child(centred_row(4, 0)));
    ui::Node pot_label;
    pot_label.margin.right = ui::px(4);
    pot.spawn_child(pot_label, ui::Text{.text = "Pot:", .font_size = 13, .color = palette::text_alpha(0.8f)});
    coin_parts(pot, coins, 16, 13, {8, 8, look.copper_margin});
    if (purse)
        pot.spawn_child(ui::Node{}, ui::Text{.text = "Purse: " + shared::config::format_coins(purse->coins),
                                             .font_size = 11,
                                             .color = palette::text_alpha(0.6f)});

    // Makes two rows with the same five amounts, "Put" first; only the deposit flag on the buttons
    // tells them apart.
    for (bool deposit : {true, false}) {
        const Parent row = content.at(content.spawn_child(centred_row(4, 4)));
        row.spawn_child(ui::Node{.width = ui::px(32)}, ui::Text{.text = deposit ? "Put:" : "Take:",
                                                                .font_size = 12,
                                                                .color = palette::text_alpha(0.8f)});
        for (const auto& [label, amount] : kCoinButtons)
            coin_button_impl(row, deposit, label, amount, look.house);
    }

    ui::Node pane_node{.flex_direction = ui::FlexDirection::Column, .row_gap = ui::px(3)};
    pane_node.margin.top = ui::px(8);
    // Pane sits on the node around the whole grid, so the gaps between tiles belong to the drop
    // area too.
    const Parent pane = content.at(content.spawn_child(pane_node, ui::Interaction::None, Pane{}));
    const auto& slots = items.slots;
    for (int r = 0; r < look.rows; ++r) {
        const Parent row = pane.at(pane.spawn_child(ui::Node{.column_gap = ui::px(3)}));
        for (int c = 0; c < kBagColumns; ++c) {
            // Row by row index into the chest's slot list: row 1, column 2 is kBagColumns + 2.
            const uint64_t p = uint64_t(r * kBagColumns + c);
            const Parent tile = row.at(item_tile(row, Slot{p}));
            // An index past the list's end or an empty slot still gets its tile, just without a
            // stack. The bounds test must come first.
            if (p < slots.size() && slots[p]) fill_stack(tile, *slots[p]);
        }
    }

    ui::Node hint;
    hint.margin.top = ui::px(6);
    content.spawn_child(hint,
                        ui::Text{.text = look.hint, .font_size = 11, .color = palette::text_alpha(0.5f)});
}

}  // namespace

void coin_button_impl(Parent parent, bool deposit, std::string label, int64_t amount, bool house) {
    const Parent b =
        parent.at(parent.spawn_child(ui::Node{.padding = ui::UiRect::axes(ui::px(7), ui::px(2)),
                                              .border = ui::UiRect::all(ui::px(1)),
                                              .justify_content = ui::JustifyContent::Center,
                                              .align_items = ui::AlignItems::Center},
                                     ui::BorderRadius::all(4), ui::BackgroundColor{palette::kButton},
                                     ui::BorderColor{palette::kFrame}, ui::Interaction::None));
    // Two separate component types, so a query for one window's buttons does not match the
    // other's. A button needs exactly one of them, carrying the amount and direction.
    if (house)
        b.commands.entity(b.entity).insert(HouseChestCoinButton{amount, deposit});
    else
        b.commands.entity(b.entity).insert(ChestCoinButton{amount, deposit});
    b.spawn_child(ui::Node{}, ui::Text{.text = std::move(label), .font_size = 11, .color = palette::kText});
}

// The chest is optional in the snapshot, so it is checked before being dereferenced. The null
// purse drops the purse text in this window.
void build_chest_content(Parent content, const shared::proto::WorldSnapshot& snapshot) {
    if (!snapshot.chest) return;
    build<ChestPane, ChestSlot>(content, kTradeChest, snapshot.chest->items, snapshot.chest->coins, nullptr);
}

// Here the item list is the optional part; the coins alone do not bring up any content.
void build_house_chest_content(Parent content, const HouseChestState& chest, const PlayerData& player) {
    if (!chest.items) return;
    build<HouseChestPane, HouseChestSlot>(content, kHouseChest, *chest.items, chest.coins, &player);
}

void fill_trade_chest(engine::ecs::World& world, engine::ecs::Entity content) {
    build_chest_content({world.commands(), content}, world.resource<WorldState>().snapshot);
}

// Chest and purse come from two resources, both read at the moment the content is built.
void fill_house_chest(engine::ecs::World& world, engine::ecs::Entity content) {
    build_house_chest_content({world.commands(), content}, world.resource<HouseChestState>(),
                              world.resource<PlayerData>());
}

}  // namespace client::slots
