#pragma once
// The vendor window's content: Buy and Sell tabs, the stock grid and the buy-back places in the sell pane.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/src/state.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/entity.hpp"
#include "shared/src/proto/records.hpp"

namespace engine::ecs {
class World;
}

namespace client {

// The vendor tab, and what the vendor, corpse and house chest windows showed when last built: a window's
// content is rebuilt when what it would show now differs.
struct VendorUi {
    std::optional<std::string> built_vendor;
    uint64_t built_rev = 0;
    uint64_t built_corpse_rev = 0;
    uint64_t built_house_chest_rev = 0;
    uint8_t tab = 0;        // 0 Buy, 1 Sell
    uint8_t built_tab = 2;  // 2: nothing built yet, so the first check rebuilds
};

// A tab button: 0 Buy, 1 Sell.
struct VendorTabButton {
    uint8_t tab = 0;
};
// A tile of the Buy grid; pressing it buys one.
struct VendorItemButton {
    std::string item;
};
// A filled buy-back place: the index into VendorShop::buyback.
struct BuybackSlot {
    uint64_t index = 0;
};
// The Sell tab's drop area.
struct SellPane {};

namespace slots {

// The price on a stock tile: the coins, or per cost item its count and initial ("20L+8S").
std::string short_price(const shared::proto::StockEntry& entry);
// The price in a stock tile's tooltip: the coins, or "20x Log + 8x Stone".
std::string long_price(const shared::proto::StockEntry& entry);

// The vendor window's content under `content`: the tab row, then "Loading…" until this vendor's stock
// has arrived, else the Buy grid or the Sell pane with the buy-back places.
void build_vendor_content(widgets::Parent content, const VendorShop& shop, std::string_view vendor_id,
                          const VendorUi& ui);

// The vendor window's content builder, for the vendor in HudFlags::vendor.
void fill_vendor(engine::ecs::World& world, engine::ecs::Entity content);

// Every game frame: a press on a tab button selects its tab.
void vendor_tab_system(engine::ecs::World& world);

}  // namespace slots

}  // namespace client
