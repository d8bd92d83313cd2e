/*
 * Shows one tooltip node for whatever control the pointer is over. tooltip_system drives it: it
 * reads Tab and the carried item, gets the text from tooltip_under_pointer, which calls
 * item_tooltip for item controls, and then places, fills or hides the node. Node and text are
 * compared first and written through mut() only when something differs, so a resting pointer
 * causes no writes.
 */
#include "client/src/ui/hud/tooltip.hpp"

#include <optional>

#include "client/src/ui/hud/held.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/input.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/items.hpp"

namespace client::slots {
namespace ecs = engine::ecs;
namespace ui = engine::ui;

std::string item_tooltip(const TooltipItem& item, bool detailed) {
    const shared::items::ItemDef* def = shared::items::item_by_name(item.item);
    if (!def) return {};
    std::string text = def->full_tooltip(detailed);
    if (!item.extra.empty()) text += "\n" + item.extra;
    return text;
}

namespace {

std::string tooltip_under_pointer(ecs::World& world, bool detailed) {
    for (auto [e, state, item, fixed] :
         world.query<const ui::Interaction&, ecs::Opt<const TooltipItem&>, ecs::Opt<const TooltipText&>>()) {
        // Hovered and pressed controls both count, so the tooltip stays up during a press. The
        // first match in query order wins.
        if (state == ui::Interaction::None || (!item && !fixed)) continue;
        return item ? item_tooltip(*item, detailed) : fixed->text;
    }
    return {};
}

}  // namespace

void tooltip_system(ecs::World& world) {
    auto roots = world.query<ui::Node&>(ecs::With<TooltipRoot>{});
    auto root = roots.single();
    if (!root) return;
    auto& [e, node] = *root;
    const auto* keys = world.get_resource<engine::platform::ButtonInput<engine::platform::Key>>();
    const bool detailed = keys && keys->pressed(engine::platform::Key::Tab);
    // No tooltip over the item being carried.
    const std::string text =
        world.resource<HeldItem>().item ? std::string() : tooltip_under_pointer(world, detailed);
    const auto& pointer = world.resource<ui::UiPointer>().position;
    // An item the catalogue does not know also ends here, because item_tooltip drops its extra
    // line too.
    if (!pointer || text.empty()) {
        if (node->display != ui::Display::None) node.mut().display = ui::Display::None;
        return;
    }
    const ui::Val left = ui::px(pointer->x + 14), top = ui::px(pointer->y + 14);
    // A pointer at (100, 50) gives left 114 and top 64. The display is compared as well, since a
    // hidden node may already stand at the right place.
    if (node->left != left || node->top != top || node->display != ui::Display::Flex) {
        ui::Node& n = node.mut();
        n.left = left;
        n.top = top;
        n.display = ui::Display::Flex;
    }
    auto boxes = world.query<ui::Text&>(ecs::With<TooltipBox>{});
    if (auto box = boxes.single()) {
        auto& [b, t] = *box;
        if (t->text != text) t.mut().text = text;
    }
}

}  // namespace client::slots
