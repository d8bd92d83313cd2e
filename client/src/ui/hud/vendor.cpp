/*
 * Builds the vendor window's content from the VendorShop resource and handles its tab buttons.
 * fill_vendor passes the open vendor to build_vendor_content, which draws the tab row and then a
 * loading line, the Buy grid or the Sell pane. Tiles carry components that name the item or
 * buy-back index a press refers to, and short_price and long_price supply the corner and tooltip
 * prices. vendor_tab_system only changes VendorUi::tab, so the new tab shows once the content is
 * built again.
 */
#include "client/src/ui/hud/vendor.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/src/hud_state.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/hud/inventory.hpp"
#include "client/src/ui/hud/tooltip.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/text/utf8.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/config.hpp"
#include "shared/src/equipment.hpp"
#include "shared/src/items.hpp"

namespace client::slots {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
using shared::config::format_coins;

namespace {
constexpr ui::Color kEmptyPlaceBackground = ui::Color::srgba(0.08f, 0.08f, 0.10f, 0.4f);
constexpr ui::Color kEmptyPlaceBorder = ui::Color::srgba(0.35f, 0.38f, 0.42f, 0.5f);
// The Sell pane draws exactly this many places, and buy-back entries beyond the tenth are not
// shown.
constexpr size_t kBuybackPlaces = 10;

ui::Node grid_row() {
    return {.flex_direction = ui::FlexDirection::Row, .column_gap = ui::px(3)};
}

// The first character of a name, whole even when it takes several bytes; "?" for none.
std::string initial(const std::string& name) {
    if (name.empty()) return "?";
    // Takes at least one byte even if the sequence length came out as 0, so a name that is not
    // empty never gives an empty initial.
    return name.substr(0, std::max<size_t>(1, engine::text::utf8::sequence_length(name, 0)));
}

// A 40 px tile holds about six characters of a 10 px price: a longer item price ("100L+40S") goes on
// two lines, broken before its last "+", instead of running over the tiles beside it.
std::string tile_price(std::string price) {
    constexpr size_t kTileChars = 6;
    const size_t plus = price.rfind('+');
    // "100L+40S" has 8 bytes and its last "+" at index 4, so it becomes "100L" above "+40S".
    // "20L+8S" has 6 and stays on one line, as does any price without a "+". At most one break is
    // added, however many cost items there are.
    if (price.size() > kTileChars && plus != std::string::npos && plus > 0) price.insert(plus, "\n");
    return price;
}

void tab_row(Parent content, uint8_t selected) {
    const Parent row = content.at(content.spawn_child(ui::Node{.column_gap = ui::px(4)}));
    const char* labels[] = {"Buy", "Sell"};
    // The loop index is both the label index and the value a press stores in VendorUi::tab, so the
    // order of the labels must match the test for 1 in build_vendor_content.
    for (uint8_t tab = 0; tab < 2; ++tab) {
        const ecs::Entity b =
            row.spawn_child(ui::Node{.padding = ui::UiRect::axes(ui::px(12), ui::px(4)),
                                     .border = ui::UiRect::all(ui::px(1))},
                            ui::BorderColor{palette::kFrame},
                            ui::BackgroundColor{tab == selected ? palette::kAccent : palette::kButton},
                            ui::Interaction::None, VendorTabButton{tab});
        row.at(b).spawn_child(ui::Node{},
                              ui::Text{.text = labels[tab], .font_size = 13, .color = palette::kText});
    }
}

void buy_tab(Parent content, const VendorShop& shop) {
    std::vector<shared::proto::StockEntry> goods;
    for (const auto& e : shop.stock)
        if (e.buyable) goods.push_back(e);
    // The stable sort keeps goods of equal sort order in the order the stock lists them, so tiles
    // do not trade places between rebuilds of the same stock.
    std::stable_sort(goods.begin(), goods.end(), [](const auto& a, const auto& b) {
        return shared::equipment::vendor_sort_order(a.item_name) <
               shared::equipment::vendor_sort_order(b.item_name);
    });
    ecs::Entity row_node{};
    for (size_t i = 0; i < goods.size(); ++i) {
        // Starts a new row every kBagColumns tiles. Index 0 always starts one, so row_node is set
        // before its first use.
        if (i % kBagColumns == 0) row_node = content.spawn_child(grid_row());
        const Parent row = content.at(row_node);
        const auto& e = goods[i];
        const Parent tile = row.at(item_tile(row, VendorItemButton{e.item_name}));
        const auto* def = shared::items::item_by_name(e.item_name);
        // An item the catalogue does not know keeps its tile and button but gets no icon, price or
        // tooltip.
        if (!def) continue;
        tile.commands.entity(tile.entity).insert(TooltipItem{e.item_name, "Cost : " + long_price(e)});
        item_icon(tile, *def, 30);
        corner_text(tile, tile_price(short_price(e)), 10, 0.8f);
    }
}

void sell_tab(Parent content, const VendorShop& shop) {
    content.spawn_child(ui::Node{}, ui::Text{.text = "Drag items here to sell \u2014 25% of buy price.",
                                             .font_size = 11,
                                             .color = palette::text_alpha(0.7f)});
    const Parent pane =
        content.at(content.spawn_child(ui::Node{.min_height = ui::px(100),
                                                .padding = ui::UiRect::all(ui::px(6)),
                                                .border = ui::UiRect::all(ui::px(1)),
                                                .flex_direction = ui::FlexDirection::Column,
                                                .row_gap = ui::px(3)},
                                       ui::BorderColor{palette::kFrame}, ui::Interaction::None, SellPane{}));
    ecs::Entity row_node{};
    for (size_t p = 0; p < kBuybackPlaces; ++p) {
        if (p % kBagColumns == 0) row_node = pane.spawn_child(grid_row());
        const Parent row = pane.at(row_node);
        // Places past the end of the list become empty frames, so the pane keeps its size: with 3
        // entries, places 0 to 2 are filled and 3 to 9 are empty.
        if (p >= shop.buyback.size()) {
            row.spawn_child(
                ui::Node{.width = ui::px(40), .height = ui::px(40), .border = ui::UiRect::all(ui::px(1))},
                ui::BackgroundColor{kEmptyPlaceBackground}, ui::BorderColor{kEmptyPlaceBorder});
            continue;
        }
        const auto& e = shop.buyback[p];
        // The slot stores a position, not an item, so it matches the list only as it was when the
        // tile was built.
        const Parent tile = row.at(item_tile(row, BuybackSlot{p}));
        const std::string price = format_coins(e.cost_copper);
        // The entry is dressed as an item stack to share the stack drawing, and the corner price
        // is added only when fill_stack reports success.
        if (fill_stack(tile, shared::proto::ItemStack{e.item_name, e.amount, 0, {}}, "Buy back : " + price,
                       /*amount_left=*/true))
            corner_text(tile, price, 10, 0.8f);
    }
}

}  // namespace

std::string short_price(const shared::proto::StockEntry& entry) {
    // Coins show only when there are no cost items. Once an entry has any, cost_copper is left out
    // of the text, here and in long_price.
    if (entry.cost_items.empty()) return format_coins(entry.cost_copper);
    std::string out;
    for (const auto& [name, count] : entry.cost_items) {
        if (!out.empty()) out += "+";
        out += std::to_string(count) + initial(name);
    }
    return out;
}

std::string long_price(const shared::proto::StockEntry& entry) {
    if (entry.cost_items.empty()) return format_coins(entry.cost_copper);
    std::string out;
    for (const auto& [name, count] : entry.cost_items) {
        if (!out.empty()) out += " + ";
        const auto* def = shared::items::item_by_name(name);
        // A name the catalogue does not know is the server's text, shown as far as a name goes.
        out += fmt::format("{}x {}", count,
                           def ? def->display_name : engine::text::utf8::shorten(name, kNamePoints));
    }
    return out;
}

void build_vendor_content(Parent content, const VendorShop& shop, std::string_view vendor_id,
                          const VendorUi& ui) {
    tab_row(content, ui.tab);
    // The shop resource can still hold another vendor's stock, so the ids must match before any of
    // it is drawn. The tab row comes earlier and stays usable while loading.
    if (shop.npc_id != vendor_id) {
        content.spawn_child(
            ui::Node{},
            ui::Text{.text = "Loading\u2026", .font_size = 12, .color = palette::text_alpha(0.6f)});
        return;
    }
    // Every tab value other than 1 shows the Buy grid.
    if (ui.tab == 1)
        sell_tab(content, shop);
    else
        buy_tab(content, shop);
}

void vendor_tab_system(ecs::World& world) {
    std::optional<uint8_t> pressed;
    // The Changed filter counts a press when the state changes, not on each frame the button is
    // held. If several tabs qualify in one frame, the last one visited wins.
    for (auto [e, state, tab] :
         world.query<const ui::Interaction&, const VendorTabButton&>(ecs::Changed<ui::Interaction>{}))
        if (state == ui::Interaction::Pressed) pressed = tab.tab;
    if (pressed) world.resource_mut<VendorUi>().tab = *pressed;
}

void fill_vendor(ecs::World& world, ecs::Entity content) {
    const auto& vendor = world.resource<HudFlags>().vendor;
    // With no vendor open there is nothing to build, and the content node is left as it is.
    if (!vendor) return;
    build_vendor_content({world.commands(), content}, world.resource<VendorShop>(), *vendor,
                         world.resource<VendorUi>());
}

}  // namespace client::slots
