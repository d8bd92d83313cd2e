#include "client/src/ui/hud/tooltip.hpp"

#include "shared/src/items.hpp"

namespace client::slots {

std::string item_tooltip(const TooltipItem& item, bool detailed) {
    const shared::items::ItemDef* def = shared::items::item_by_name(item.item);
    if (!def) return {};
    std::string text = def->full_tooltip(detailed);
    if (!item.extra.empty()) text += "\n" + item.extra;
    return text;
}

}  // namespace client::slots
