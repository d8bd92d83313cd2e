#pragma once
// The vendor window's content: Buy and Sell tabs, the stock grid and the buy-back places in the sell pane.
#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace client
