/*
 * Decides what mouse presses and releases on item controls do, and carries it out. Each system
 * gathers the affected controls from the world, builds an ItemView of the current state and hands
 * both to left_press, left_release or right_press. These three change nothing themselves: they
 * return an Action, which apply turns into a network message, a new HeldItem or the start of a
 * deed placement. The HeldItem resource links the systems, since one press can fill the hand and a
 * later press or release empties it. The order in which controls are gathered decides which one
 * wins.
 */
#include "client/src/ui/hud/item_click.hpp"

#include <vector>

#include "client/src/net.hpp"
#include "client/src/ui/hud/character.hpp"
#include "client/src/ui/hud/chests.hpp"
#include "client/src/ui/hud/corpse.hpp"
#include "client/src/ui/hud/inventory.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/hud/vendor.hpp"
#include "client/src/world/input.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/input.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/items.hpp"
#include "shared/src/proto/rules.hpp"

namespace client::slots {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace platform = engine::platform;
using shared::proto::ClientMessage;
using K = ControlKind;

namespace {

// Null for a missing inventory, an index past its end and an empty slot alike. The pointer leads
// into the inventory, so it must not outlive it.
const shared::proto::ItemStack* stack_at(const shared::proto::Inventory* inv, uint64_t i) {
    if (!inv || i >= inv->slots.size() || !inv->slots[i]) return nullptr;
    return &*inv->slots[i];
}

// Covers only the places that store whole stacks. Equipment is stored as item names by key, so
// left_press looks it up itself.
const shared::proto::ItemStack* holds(const ItemView& v, ControlKind kind, uint64_t i) {
    switch (kind) {
        case K::InvSlot:
            return stack_at(v.player && v.player->inventory ? &*v.player->inventory : nullptr, i);
        case K::ChestSlot:
            return stack_at(v.trade_chest ? &v.trade_chest->items : nullptr, i);
        case K::HouseChestSlot:
            return stack_at(v.house_chest && v.house_chest->items ? &*v.house_chest->items : nullptr, i);
        default:
            return nullptr;
    }
}

// One item of the named kind as a stack; none when the catalogue does not know the name.
std::optional<shared::proto::ItemStack> single(const std::string& name) {
    auto made = shared::proto::ItemStack::new_(name, 1);
    if (!made.ok()) return std::nullopt;
    return std::move(made.value());
}

// The source is set even when there is no item, for example for equipment whose name the catalogue
// does not know.
HeldItem carrying(std::optional<shared::proto::ItemStack> item, HeldFrom from, uint64_t index) {
    return HeldItem{std::move(item), HeldSource{from, index}};
}

int32_t carried_amount(const HeldItem& held) {
    return held.item ? held.item->amount : 0;
}

std::string key_of(uint64_t index) {
    return std::string(equip_key(index));
}

// The request that places the carried item on a control; `press` gives the press amounts (Shift counts),
// otherwise the drop amounts.
std::optional<ClientMessage> place(const HeldItem& held, const Control& c, const ItemView& v, bool press) {
    // Needs a held item with a source, which is dereferenced unchecked; both callers test
    // carried() first.
    const HeldSource src = *held.source;
    const uint64_t k = src.index;
    // Amount for a move within the bag. With 12 items in the hand, a Shift press moves 1, a plain
    // press or any release moves all 12, and a hand without an item gives 0.
    const int32_t a =
        press && v.shift ? (carried_amount(held) > 0 ? 1 : carried_amount(held)) : carried_amount(held);
    // The chest requests carry this value instead of the amount above: 1 for a Shift press,
    // otherwise 0.
    const int32_t s = press && v.shift ? 1 : 0;
    const bool house_open = v.house_tile.has_value();
    // The zeros only fill in while no house chest is open and are never sent, because each house
    // chest request below first checks house_open.
    const int32_t tx = house_open ? v.house_tile->x : 0;
    const int32_t ty = house_open ? v.house_tile->y : 0;

    // The outer switch picks the destination, the checks inside pick the source. A pair without a
    // request, such as trade chest to equipment, returns none.
    switch (c.kind) {
        case K::InvSlot:
            switch (src.from) {
                case HeldFrom::Inventory:
                    return ClientMessage::InventoryMove{k, c.index, a};
                case HeldFrom::Equipment:
                    // This request and the two withdrawals below name only the source, so the bag
                    // slot the item was dropped on has no influence on them.
                    return ClientMessage::UnequipItem{key_of(k)};
                case HeldFrom::TradeChest:
                    return ClientMessage::ChestWithdraw{k, s};
                case HeldFrom::HouseChest:
                    if (house_open) return ClientMessage::HouseChestWithdraw{tx, ty, k, s};
                    return std::nullopt;
            }
            return std::nullopt;
        case K::EquipSlot:
            if (src.from == HeldFrom::Inventory) return ClientMessage::EquipItem{k, key_of(c.index)};
            if (src.from == HeldFrom::Equipment)
                return ClientMessage::MoveEquipment{key_of(k), key_of(c.index)};
            return std::nullopt;
        case K::ChestSlot:
        // A slot and the pane around it mean the same here: the deposit does not say which chest
        // slot was hit. Only bag items are accepted, so moving an item within the chest sends
        // nothing.
        case K::ChestPane:
            if (src.from == HeldFrom::Inventory) return ClientMessage::ChestDeposit{k, s};
            return std::nullopt;
        case K::HouseChestSlot:
        case K::HouseChestPane:
            if (src.from == HeldFrom::Inventory && house_open)
                return ClientMessage::HouseChestDeposit{tx, ty, k, s};
            return std::nullopt;
        case K::SellPane:
        case K::Buyback:
            // Selling names the vendor and the bag slot but no amount, so Shift makes no
            // difference.
            if (src.from == HeldFrom::Inventory && v.vendor) return ClientMessage::SellItem{*v.vendor, k};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

// An Action with nothing set means the press has no effect. A set but empty `held` is different:
// it clears the hand.
Action left_press(const HeldItem& held, const Control& c, const ItemView& v) {
    Action out;
    // Corpse slots come before the check of the hand, so looting works while an item is carried
    // and leaves that item in the hand.
    if (c.kind == K::CorpseSlot) {
        if (v.corpse_id) out.request = ClientMessage::LootCorpseItem{*v.corpse_id, c.index};
        return out;
    }
    if (held.carried()) {
        // A carried item is placed by a press on one of the four slot kinds, and gone either way.
        if (c.kind == K::InvSlot || c.kind == K::EquipSlot || c.kind == K::ChestSlot ||
            c.kind == K::HouseChestSlot) {
            out.request = place(held, c, v, /*press=*/true);
            out.held = HeldItem{};
        }
        // Buying, buying back and coins wait until the hand is empty.
        return out;
    }
    switch (c.kind) {
        case K::InvSlot:
        case K::ChestSlot:
        case K::HouseChestSlot:
            // Picking up sends nothing. The hand gets a copy of the stack together with its source
            // slot, and a request follows only when the item is placed. An empty slot leaves the
            // hand as it is.
            if (const auto* s = holds(v, c.kind, c.index)) {
                const HeldFrom from = c.kind == K::InvSlot     ? HeldFrom::Inventory
                                      : c.kind == K::ChestSlot ? HeldFrom::TradeChest
                                                               : HeldFrom::HouseChest;
                out.held = carrying(*s, from, c.index);
            }
            break;
        case K::EquipSlot:
            if (v.player) {
                // Equipment holds only the item's name, so a stack of one is made from it for the
                // hand.
                if (auto it = v.player->equipment.find(equip_key(c.index)); it != v.player->equipment.end())
                    out.held = carrying(single(it->second), HeldFrom::Equipment, c.index);
            }
            break;
        case K::VendorItem:
            if (v.vendor) out.request = ClientMessage::BuyItem{*v.vendor, c.item, 1};
            break;
        case K::Buyback:
            if (v.vendor) out.request = ClientMessage::VendorBuyback{*v.vendor, c.index};
            break;
        case K::ChestCoin:
            if (c.deposit)
                out.request = ClientMessage::ChestDepositCoins{c.amount};
            else
                out.request = ClientMessage::ChestWithdrawCoins{c.amount};
            break;
        case K::HouseChestCoin:
            // The coin requests name the building's tile, so without an open house chest there is
            // nothing to send.
            if (!v.house_tile) break;
            if (c.deposit)
                out.request =
                    ClientMessage::HouseChestDepositCoins{v.house_tile->x, v.house_tile->y, c.amount};
            else
                out.request =
                    ClientMessage::HouseChestWithdrawCoins{v.house_tile->x, v.house_tile->y, c.amount};
            break;
        default:
            break;
    }
    return out;
}

// Ends a drag. Pressing on bag slot 3 and releasing over slot 7 sends InventoryMove with 3, 7 and
// the whole amount; Shift has no influence on a release.
Action left_release(const HeldItem& held, const std::optional<Control>& target, const ItemView& v) {
    Action out;
    if (!held.carried()) return out;
    if (target) out.request = place(held, *target, v, /*press=*/false);
    // The hand is emptied even without a target or a matching request, so a release over nothing
    // simply cancels the drag.
    out.held = HeldItem{};
    return out;
}

// Goes through the hovered controls in order and stops at the first that settles the press. The
// carried item is not looked at, so a Shift split replaces whatever was in the hand.
Action right_press(const HeldItem&, std::span<const Control> hovered, const ItemView& v) {
    Action out;
    for (const Control& c : hovered) {
        switch (c.kind) {
            case K::InvSlot: {
                const auto* s = holds(v, K::InvSlot, c.index);
                if (!s) continue;  // an empty slot does not stop the search
                // Shift on a stack of 5 puts one item into the hand and sends nothing; a later
                // left press places it. A stack of 1 cannot be split and falls through to the
                // normal use below.
                if (v.shift && s->amount > 1) {
                    out.held = carrying(single(s->name), HeldFrom::Inventory, c.index);
                } else if (auto kind = shared::proto::house_kind_from_deed(s->name)) {
                    // A deed sends no request here; it only starts the placement mode through
                    // apply.
                    out.place_deed = *kind;
                } else if (s->name == "Bread" || s->name == "Cheese" || s->name == "GoldCoin") {
                    out.request = ClientMessage::UseItem{c.index};
                } else if (const auto* def = shared::items::item_by_name(s->name);
                           def && def->item_type == shared::items::ItemType::Equipment) {
                    out.request = ClientMessage::EquipItem{c.index, ""};
                }
                // A filled bag slot ends the search even when its item has no use, so nothing
                // hovered behind it reacts.
                return out;
            }
            case K::EquipSlot:
                // Sent without checking that the equipment slot is filled, unlike the bag slot
                // above.
                out.request = ClientMessage::UnequipItem{key_of(c.index)};
                return out;
            case K::ChestSlot:
                out.request = ClientMessage::ChestWithdraw{c.index, 0};
                return out;
            case K::CorpseSlot:
                if (v.corpse_id) out.request = ClientMessage::LootCorpseItem{*v.corpse_id, c.index};
                return out;
            case K::HouseChestSlot:
                if (v.house_tile)
                    out.request =
                        ClientMessage::HouseChestWithdraw{v.house_tile->x, v.house_tile->y, c.index, 0};
                return out;
            default:
                continue;
        }
    }
    return out;
}

// ---- systems ----

namespace {

// The view points into world resources instead of copying them, so each system builds a new one
// and drops it when it returns.
ItemView view_of(const ecs::World& world) {
    ItemView v;
    v.player = &world.resource<PlayerData>();
    const auto& snap = world.resource<WorldState>().snapshot;
    // Null while the snapshot has no trade chest, which stack_at treats like an empty slot.
    v.trade_chest = snap.chest ? &*snap.chest : nullptr;
    v.house_chest = &world.resource<HouseChestState>();
    v.corpse_id = world.resource<CorpseLootState>().corpse_id;
    const auto& flags = world.resource<HudFlags>();
    v.vendor = flags.vendor;
    v.house_tile = flags.house_chest;
    if (const auto* keys = world.get_resource<platform::ButtonInput<platform::Key>>())
        v.shift = keys->any_pressed({platform::Key::ShiftLeft, platform::Key::ShiftRight});
    return v;
}

// The parts are independent, and a part that is not set leaves its state alone. An empty HeldItem
// in `held` counts as set, which is how the hand gets cleared.
void apply(ecs::World& world, const Action& a) {
    if (a.request) world.resource_mut<NetClient>().send(*a.request);
    if (a.held) world.resource_mut<HeldItem>() = *a.held;
    if (a.place_deed) {
        auto& deed = world.resource_mut<PlacingDeed>();
        deed.kind = *a.place_deed;
        deed.active = true;
        deed.fresh = true;  // the right press that starts it must not cancel it
        // Each placement starts with this reset, so the value of an earlier one does not carry
        // over.
        deed.east = false;
    }
}

// Controls of one kind whose state passes `want`, in the framework's order; `only_changed` keeps those
// whose state changed this frame.
template <class C, class Make>
void collect(ecs::World& world, std::vector<Control>& out, bool only_changed, ui::Interaction want,
             Make make) {
    auto add = [&](ecs::Entity, ui::Interaction state, const C& c) {
        if (state == want) out.push_back(make(c));
    };
    // The change filter is part of the query itself, so the two cases need separate loops around
    // the same body.
    if (only_changed) {
        for (auto [e, state, c] :
             world.query<const ui::Interaction&, const C&>(ecs::Changed<ui::Interaction>{}))
            add(e, state, c);
    } else {
        for (auto [e, state, c] : world.query<const ui::Interaction&, const C&>())
            add(e, state, c);
    }
}

Control slot(ControlKind kind, uint64_t index) {
    return Control{.kind = kind, .index = index};
}

// The slot kinds in the order the left press and the right press go through them.
void collect_slots(ecs::World& world, std::vector<Control>& out, bool only_changed, ui::Interaction want) {
    // The order matters to right_press, which takes the first control that settles the press: bag
    // slots come before equipment, trade chest, corpse and house chest.
    collect<InvSlot>(world, out, only_changed, want,
                     [](const InvSlot& c) { return slot(K::InvSlot, c.index); });
    collect<EquipSlotButton>(world, out, only_changed, want,
                             [](const EquipSlotButton& c) { return slot(K::EquipSlot, c.index); });
    collect<ChestSlot>(world, out, only_changed, want,
                       [](const ChestSlot& c) { return slot(K::ChestSlot, c.index); });
    collect<CorpseSlot>(world, out, only_changed, want,
                        [](const CorpseSlot& c) { return slot(K::CorpseSlot, c.index); });
    collect<HouseChestSlot>(world, out, only_changed, want,
                            [](const HouseChestSlot& c) { return slot(K::HouseChestSlot, c.index); });
}

}  // namespace

void slot_click_system(ecs::World& world) {
    std::vector<Control> presses;
    collect_slots(world, presses, true, ui::Interaction::Pressed);
    // Marks where slot presses end and buying, buy-back and coin presses begin, so the latter must
    // be collected after this point.
    const size_t slot_presses = presses.size();
    collect<VendorItemButton>(world, presses, true, ui::Interaction::Pressed, [](const VendorItemButton& c) {
        return Control{.kind = K::VendorItem, .item = c.item};
    });
    collect<BuybackSlot>(world, presses, true, ui::Interaction::Pressed,
                         [](const BuybackSlot& c) { return slot(K::Buyback, c.index); });
    collect<ChestCoinButton>(world, presses, true, ui::Interaction::Pressed, [](const ChestCoinButton& c) {
        return Control{.kind = K::ChestCoin, .amount = c.amount, .deposit = c.deposit};
    });
    collect<HouseChestCoinButton>(
        world, presses, true, ui::Interaction::Pressed, [](const HouseChestCoinButton& c) {
            return Control{.kind = K::HouseChestCoin, .amount = c.amount, .deposit = c.deposit};
        });
    if (presses.empty()) return;
    // One view serves all presses of the frame. It does not contain the hand, which is the part
    // that one press can change for the next.
    const ItemView view = view_of(world);
    for (size_t i = 0; i < presses.size(); ++i) {
        // Read again for each press, because the one before may have filled or emptied the hand.
        // With a bag slot and a vendor item pressed in one frame, the first picks up the stack and
        // the second is then skipped.
        const HeldItem& held = world.resource<HeldItem>();
        // Buying, buy-back and coins only while the hand is empty at that point.
        if (i >= slot_presses && held.carried()) break;
        apply(world, left_press(held, presses[i], view));
    }
}

void mouse_click_system(ecs::World& world) {
    const auto* mouse = world.get_resource<platform::ButtonInput<platform::MouseButton>>();
    if (!mouse || !mouse->just_pressed(platform::MouseButton::Right)) return;
    std::vector<Control> hovered;
    // Takes all hovered slots, not just changed ones, because the pointer may have come to rest on
    // a slot long before the button goes down.
    collect_slots(world, hovered, false, ui::Interaction::Hovered);
    if (hovered.empty()) return;
    apply(world, right_press(world.resource<HeldItem>(), hovered, view_of(world)));
}

void held_drop_system(ecs::World& world) {
    const auto* mouse = world.get_resource<platform::ButtonInput<platform::MouseButton>>();
    if (!mouse || !mouse->just_released(platform::MouseButton::Left)) return;
    if (!world.resource<HeldItem>().carried()) return;
    // Pressed counts as well as Hovered, so a control still marked as pressed at the moment of
    // release can be the target.
    auto under = [](ui::Interaction s) { return s != ui::Interaction::None; };
    std::optional<Control> target;
    // Once a target is found the remaining calls return at once, so the order of the calls below
    // is the priority among overlapping controls.
    auto first = [&]<class C>(ControlKind kind, auto index_of) {
        if (target) return;
        for (auto [e, state, c] : world.query<const ui::Interaction&, const C&>())
            if (under(state)) {
                target = slot(kind, index_of(c));
                return;
            }
    };
    // Panes have no index. The 0 is only a filler, as place does not read the control's index for
    // pane kinds.
    auto none = [](const auto&) { return uint64_t(0); };
    auto idx = [](const auto& c) { return uint64_t(c.index); };
    first.template operator()<InvSlot>(K::InvSlot, idx);
    first.template operator()<EquipSlotButton>(K::EquipSlot, idx);
    // A pane may win over a slot inside it without harm, since place handles both in the same way.
    // Corpse slots and vendor items are not in this list, so they are never a drop target.
    first.template operator()<ChestPane>(K::ChestPane, none);
    first.template operator()<ChestSlot>(K::ChestSlot, idx);
    first.template operator()<HouseChestPane>(K::HouseChestPane, none);
    first.template operator()<HouseChestSlot>(K::HouseChestSlot, idx);
    first.template operator()<SellPane>(K::SellPane, none);
    first.template operator()<BuybackSlot>(K::Buyback, idx);
    // With no target found this still runs, because left_release has to empty the hand.
    apply(world, left_release(world.resource<HeldItem>(), target, view_of(world)));
}

}  // namespace client::slots
