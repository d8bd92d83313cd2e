/*
 * Moves and dresses the image of the carried item. One system places it by the pointer, the other
 * shows or hides it and picks the icon from HeldItem; both write to the node only when a value
 * differs.
 */
#include "client/src/ui/hud/held.hpp"

#include <string>

#include "client/src/theme.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/items.hpp"

namespace client::slots {
namespace ecs = engine::ecs;
namespace ui = engine::ui;

void held_item_follow(ecs::World& world) {
    const auto& pointer = world.resource<ui::UiPointer>().position;
    // Without a pointer position the image stays where it was.
    if (!pointer) return;
    for (auto [e, node] : world.query<ui::Node&>(ecs::With<HeldItemVisual>{})) {
        const ui::Val left = ui::px(pointer->x + 6), top = ui::px(pointer->y + 6);
        if (node->left != left || node->top != top) {
            node.mut().left = left;
            node.mut().top = top;
        }
    }
}

void held_item_visual(ecs::World& world) {
    auto nodes = world.query<ui::Node&, ui::ImageNode&>(ecs::With<HeldItemVisual>{});
    auto one = nodes.single();
    if (!one) return;
    auto& [e, node, image] = *one;
    // The name handled last, kept between runs. It is cleared when no item is shown, so picking up
    // the same item again sets the icon anew.
    std::optional<std::string>& shown = world.local<std::optional<std::string>>();
    const HeldItem& held = world.resource<HeldItem>();
    const ui::Display want = held.item ? ui::Display::Flex : ui::Display::None;
    if (node->display != want) node.mut().display = want;
    if (!held.item) {
        shown.reset();
        return;
    }
    if (shown == held.item->name) return;
    shown = held.item->name;
    if (const auto* def = shared::items::item_by_name(held.item->name))
        image.mut() = ui::ImageNode{.path = theme::item_icon_path(def->image)};
}

}  // namespace client::slots
