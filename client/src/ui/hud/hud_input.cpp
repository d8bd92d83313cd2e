/*
 * Turns the player's circle buttons, world clicks and keys into HUD changes and network messages.
 * hud_input_system runs these three steps in that order, and a later step sees what an earlier one
 * wrote to the shared HudFlags. Some windows open by a flag alone, the vendor by a flag plus a
 * message, while a corpse or house chest click only sends its request and leaves the flag
 * untouched here. Escape has its own chain in keys, which relies on escape_close to tell whether a
 * window used up the press.
 */
#include "client/src/ui/hud/hud_input.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "client/src/hud_state.hpp"
#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/vendor.hpp"
#include "client/src/ui/hud/windows.hpp"
#include "client/src/world/input.hpp"
#include "client/src/world/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/input.hpp"
#include "engine/ui/components.hpp"

namespace client::hud {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace proto = shared::proto;
using engine::platform::ButtonInput;
using engine::platform::Key;
using proto::ClientMessage;

namespace {

// The result of the send is dropped, so callers carry on the same way whether or not it succeeded.
void send(ecs::World& world, ClientMessage::Variant msg) {
    (void)world.resource_mut<NetClient>().send(ClientMessage{std::move(msg)});
}

float distance(glm::vec2 a, glm::vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// A flag or an optional back to closed; true when it was open.
template <class T>
bool close_if_open(T& field) {
    // An optional is tested for presence, not for its value, so one that holds id 0 still counts
    // as open.
    if (!field) return false;
    field = T{};
    return true;
}

// The Changed filter lets a press through only in the frame its state changes; without it a held
// button would toggle its window every frame. Presses are gathered first and the flags written
// once the query is done.
void circle_buttons(ecs::World& world) {
    std::vector<uint8_t> pressed;
    for (auto [e, button, interaction] :
         world.query<const CircleButton&, const ui::Interaction&>(ecs::Changed<ui::Interaction>{}))
        if (interaction == ui::Interaction::Pressed) pressed.push_back(button.value);
    for (uint8_t value : pressed) {
        auto& flags = world.resource_mut<HudFlags>();
        if (value == 0) flags.inventory_open = !flags.inventory_open;
        if (value == 1) flags.player_open = !flags.player_open;
    }
}

void world_click(ecs::World& world) {
    const PickResult& pick = world.resource<PickResult>();
    if (!pick.target) return;
    // Without a known position of the own character no reach can be checked, so the click is
    // dropped.
    const auto own = slots::local_pos(world);
    if (!own) return;
    const auto within = [&](glm::vec2 p, float reach) { return distance(own->second, p) <= reach; };
    const EntityId& id = *pick.target;

    if (const auto* npc = id.as<EntityId::Npc>()) {
        // A click on the vendor already open stops here, so its tab is not reset and the request
        // is not sent again.
        if (!within(pick.point, kVendorReach) || world.resource<HudFlags>().vendor == npc->id) return;
        // A character without a shop is only a target.
        const auto& npcs = world.resource<WorldState>().snapshot.npcs;
        const auto it = npcs.find(npc->id);
        if (it == npcs.end() || !it->second.has_shop) return;
        world.resource_mut<HudFlags>().vendor = npc->id;
        world.resource_mut<VendorUi>().tab = 0;
        send(world, ClientMessage::OpenVendor{npc->id});
    } else if (const auto* corpse = id.as<EntityId::Corpse>()) {
        if (within(pick.point, kCorpseReach)) send(world, ClientMessage::LootCorpse{corpse->id});
    } else if (const auto* house = id.as<EntityId::House>()) {
        // The click names a tile, and the building on it comes from the snapshot. It must belong
        // to this account and be of kind House, so a click on an own building of another kind
        // sends nothing.
        const auto& houses = world.resource<WorldState>().snapshot.houses;
        const auto it = std::find_if(houses.begin(), houses.end(),
                                     [&](const auto& h) { return h.tx == house->x && h.ty == house->y; });
        if (it == houses.end()) return;
        if (!equal_ignoring_ascii_case(it->owner, world.resource<Session>().account)) return;
        if (it->kind != proto::HouseKind::House) return;
        if (world.resource<HudFlags>().house_chest == Tile{house->x, house->y}) return;
        // The reach is measured to the building's tile coordinates, not to the clicked point as in
        // the other branches, so it does not matter which part of the building was hit.
        if (!within(glm::vec2(float(house->x), float(house->y)), kHouseReach)) return;
        send(world, ClientMessage::OpenHouseChest{house->x, house->y});
    } else if (id.as<EntityId::TradeChest>()) {
        if (within(pick.point, kTradeChestReach)) world.resource_mut<HudFlags>().trade_chest_open = true;
    }
}

void keys(ecs::World& world) {
    // While the keyboard is captured, none of these keys act, Escape included.
    if (world.resource<KeyboardCaptured>().value) return;
    const auto* keyboard = world.get_resource<ButtonInput<Key>>();
    if (!keyboard) return;
    if (keyboard->just_pressed(Key::KeyI)) {
        auto& flags = world.resource_mut<HudFlags>();
        flags.inventory_open = !flags.inventory_open;
    }
    if (keyboard->just_pressed(Key::KeyE)) {
        auto& flags = world.resource_mut<HudFlags>();
        flags.player_open = !flags.player_open;
    }
    if (keyboard->just_pressed(Key::Digit1)) send(world, ClientMessage::AttackTarget{});
    // During a placement Escape cancels the placement.
    if (!keyboard->just_pressed(Key::Escape) || world.resource<PlacingDeed>().active) return;
    auto& flags = world.resource_mut<HudFlags>();
    // One press does one thing. With vendor and inventory open and a target set, the first Escape
    // closes the vendor, the second the inventory, the third clears the target and the fourth
    // opens the pause menu.
    if (escape_close(flags)) return;
    if (world.resource<CurrentTarget>().kind != proto::TargetType::None) {
        // The local target is cleared at once, without waiting for an answer to the message.
        world.resource_mut<CurrentTarget>() = CurrentTarget{};
        send(world, ClientMessage::SetTarget{proto::TargetType::None, {}, false});
        return;
    }
    flags.pause_open = !flags.pause_open;
}

}  // namespace

bool escape_close(HudFlags& f) {
    // The || chain stops at the first field that was open, so the order written here is the
    // closing priority and the fields behind it keep their state.
    return close_if_open(f.demolish_confirm_open) || close_if_open(f.pw_change_open) ||
           close_if_open(f.vendor) || close_if_open(f.corpse) || close_if_open(f.house_chest) ||
           close_if_open(f.trade_chest_open) || close_if_open(f.inventory_open) ||
           close_if_open(f.player_open) || close_if_open(f.admin_open) || close_if_open(f.tune_open);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The length check must come first, because std::equal reads as many bytes from b as a has.
    // "Bob" equals "bOB"; bytes outside A to Z must match exactly.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

void hud_input_system(ecs::World& world) {
    circle_buttons(world);
    world_click(world);
    keys(world);
}

}  // namespace client::hud
