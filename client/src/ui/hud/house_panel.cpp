/*
 * Offers demolition of the player's own selected house in two steps. ensure_house_panel keeps a
 * panel with a button while such a house is selected; pressing it sets
 * HudFlags::demolish_confirm_open, from which ensure_demolish_confirm raises the dialog. The
 * dialog root stores the tile it was opened for, and demolish_confirm_system sends the request for
 * that tile, not for the current selection. Houses are looked up by tile in the world snapshot,
 * and ownership is decided by comparing account names.
 */
#include "client/src/ui/hud/house_panel.hpp"

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/src/net.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/world/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/items.hpp"
#include "shared/src/proto/rules.hpp"

namespace client::house {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace proto = shared::proto;

namespace {

// Used for the amounts the dialog announces; no materials are handed out here.
constexpr int32_t kRefundPercent = 40;

// Changes A to Z only and ignores the locale; bytes of multi-byte UTF-8 characters pass through
// unchanged.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// False when nothing is selected, when the snapshot has no house on that tile, or when someone
// else owns it.
bool own_house_selected(ecs::World& world) {
    const auto& tile = world.resource<SelectedHouse>().tile;
    if (!tile) return false;
    const auto* h = house_at(world.resource<WorldState>().snapshot, *tile);
    return h && same_account(h->owner, world.resource<Session>().account);
}

// Filters on a changed Interaction, so a button held down is reported once and not on each frame.
// The result is a copy, which lets the caller change the world after the query has ended.
std::vector<std::pair<ecs::Entity, uint8_t>> pressed_actions(ecs::World& world) {
    std::vector<std::pair<ecs::Entity, uint8_t>> out;
    for (auto [e, interaction, action] :
         world.query<const ui::Interaction&, const DemolishAction&>(ecs::Changed<ui::Interaction>{}))
        if (interaction == ui::Interaction::Pressed) out.emplace_back(e, action.value);
    return out;
}

const ui::Color kText = ui::Color::srgb(0.95f, 0.95f, 0.95f);
const ui::Color kButton = ui::Color::srgb(0.25f, 0.28f, 0.30f);
const ui::Color kFrame = ui::Color::srgb(0.35f, 0.38f, 0.42f);

void spawn_panel(ecs::Commands& cmd, proto::HouseKind kind) {
    ui::Node root{.position_type = ui::PositionType::Absolute, .left = ui::percent(50), .bottom = ui::px(96)};
    // Half the button's width of 170, negated: with left at 50% this centres the panel, so both
    // numbers must change together.
    root.margin.left = ui::px(-85);
    const ecs::Entity panel = cmd.spawn(HousePanel{}, GameEntity{}, root);
    const ecs::Entity button = cmd.entity(panel).spawn_child(
        ui::Interaction::None, DemolishButton{}, BlocksClicks{},
        ui::Node{.width = ui::px(170),
                 .height = ui::px(38),
                 .border = ui::UiRect::all(ui::px(1)),
                 .justify_content = ui::JustifyContent::Center,
                 .align_items = ui::AlignItems::Center},
        ui::BorderRadius::all(6), ui::BackgroundColor{kButton}, ui::BorderColor{kFrame});
    cmd.entity(button).spawn_child(
        ui::Node{},
        ui::Text{.text = fmt::format("Demolish {}", kind_name(kind)), .font_size = 15, .color = kText});
}

// The tile is stored in the root for the later request. Without a known kind the texts fall back
// to "house" and its refund.
void spawn_confirm(ecs::Commands& cmd, std::optional<Tile> tile, std::optional<proto::HouseKind> kind) {
    std::string word(kind_name(kind.value_or(proto::HouseKind::House)));
    for (char& c : word)
        c = ascii_lower(c);
    // The dialog covers the screen and takes the clicks meant for what lies beneath it.
    const ecs::Entity root =
        cmd.spawn(DemolishConfirmRoot{tile}, GameEntity{}, ui::Interaction::None, BlocksClicks{},
                  ui::Node{.position_type = ui::PositionType::Absolute,
                           .width = ui::percent(100),
                           .height = ui::percent(100),
                           .flex_direction = ui::FlexDirection::Column,
                           .justify_content = ui::JustifyContent::Center,
                           .align_items = ui::AlignItems::Center,
                           .row_gap = ui::px(10),
                           .column_gap = ui::px(10)},
                  ui::BackgroundColor{ui::Color::srgba(0, 0, 0, 0.6f)});
    const build::Parent parent{cmd, root};
    build::label(parent, fmt::format("Demolish this {}?", word), {24, kText});
    build::label(parent, refund_text(kind.value_or(proto::HouseKind::House)),
                 {14, ui::Color::srgba(0.95f, 0.95f, 0.95f, 0.75f)});
    constexpr build::ButtonShape kShape{220, 40, 16};
    // The action values are a contract with demolish_confirm_system: 0 demolishes, 1 cancels.
    build::button(parent, kShape, "Demolish", DemolishAction{0}, BlocksClicks{});
    build::button(parent, kShape, "Cancel", DemolishAction{1}, BlocksClicks{});
}

}  // namespace

// Ignores ASCII case: "Anna" equals "anna". The length check comes first because the loop indexes
// both strings by the owner's size.
bool same_account(std::string_view owner, std::string_view account) {
    if (owner.size() != account.size()) return false;
    for (size_t i = 0; i < owner.size(); ++i)
        if (ascii_lower(owner[i]) != ascii_lower(account[i])) return false;
    return true;
}

// House shares the final return, which also covers a value outside the listed kinds.
std::string_view kind_name(proto::HouseKind kind) {
    switch (kind) {
        case proto::HouseKind::Chapel:
            return "Chapel";
        case proto::HouseKind::Tavern:
            return "Tavern";
        case proto::HouseKind::House:
            break;
    }
    return "House";
}

// Lists the returned share of each deed material, joined by " + ". An item the catalogue does not
// know appears under its raw name.
std::string refund_text(proto::HouseKind kind) {
    std::string entries;
    for (const proto::DeedCost& c : proto::deed_cost(kind)) {
        const auto* def = shared::items::item_by_name(c.item);
        if (!entries.empty()) entries += " + ";
        // Multiplies before dividing, since 40 / 100 alone would be 0 in integers; a count of 12
        // gives 480 / 100 = 4, rounded down.
        entries += fmt::format("{}x {}", c.count * kRefundPercent / 100,
                               def ? std::string_view(def->display_name) : c.item);
    }
    return fmt::format("You get back 40% of the materials\n({}). The deed is lost.", entries);
}

// Returns a pointer into the snapshot's list, so it must not be kept once the snapshot is
// replaced. Null means no house has exactly this tile.
const proto::HouseSnapshot* house_at(const proto::WorldSnapshot& snapshot, Tile tile) {
    for (const auto& h : snapshot.houses)
        if (h.tx == tile.x && h.ty == tile.y) return &h;
    return nullptr;
}

// Compares what should exist with what does and spawns or despawns only on a mismatch, so it can
// run repeatedly without stacking panels.
void ensure_house_panel(ecs::World& world) {
    const auto& snapshot = world.resource<WorldState>().snapshot;
    const proto::HouseSnapshot* selected = nullptr;
    if (const auto tile = world.resource<SelectedHouse>().tile) {
        selected = house_at(snapshot, *tile);
        // The house has left the snapshot, so the selection is dropped; own then comes out false
        // and an existing panel is removed below.
        if (!selected) world.resource_mut<SelectedHouse>().tile.reset();
    }
    const bool own = selected && same_account(selected->owner, world.resource<Session>().account);
    std::optional<ecs::Entity> panel;
    for (auto [e, p] : world.query<const HousePanel&>()) {
        panel = e;
        break;
    }
    if (own && !panel) spawn_panel(world.commands(), selected->kind);
    if (!own && panel) world.commands().despawn(*panel);
}

void house_panel_system(ecs::World& world) {
    bool pressed = false;
    for (auto [e, interaction] :
         world.query<const ui::Interaction&>(ecs::With<DemolishButton>{}, ecs::Changed<ui::Interaction>{}))
        if (interaction == ui::Interaction::Pressed) pressed = true;
    // Ownership is looked up again at the press, because the selection or the snapshot may have
    // changed since the panel was spawned.
    if (pressed && own_house_selected(world)) world.resource_mut<HudFlags>().demolish_confirm_open = true;
}

// The flag alone decides whether the dialog should be there. Selection and snapshot are read
// inside the callback, so the tile is fixed at the time the dialog is built.
void ensure_demolish_confirm(ecs::World& world) {
    const bool open = world.resource<HudFlags>().demolish_confirm_open;
    build::reconcile<DemolishConfirmRoot>(world, open, [&](ecs::Commands& cmd) {
        const auto tile = world.resource<SelectedHouse>().tile;
        const proto::HouseSnapshot* h =
            tile ? house_at(world.resource<WorldState>().snapshot, *tile) : nullptr;
        spawn_confirm(cmd, tile, h ? std::optional(h->kind) : std::nullopt);
    });
}

void demolish_confirm_system(ecs::World& world) {
    for (const auto& [button, action] : pressed_actions(world)) {
        if (action == 1) {
            // Cancel leaves the selection alone, so the panel stays available.
            world.resource_mut<HudFlags>().demolish_confirm_open = false;
            continue;
        }
        if (action != 0) continue;
        // The building the dialog was opened for, wherever the selection went since.
        std::optional<Tile> tile;
        for (auto [e, root] : world.query<const DemolishConfirmRoot&>())
            tile = root.tile;
        // A dialog built without a selected tile sends nothing, yet it still closes below.
        if (tile) world.resource_mut<NetClient>().send(proto::ClientMessage::DemolishHouse{tile->x, tile->y});
        world.resource_mut<HudFlags>().demolish_confirm_open = false;
        // With the selection gone, ensure_house_panel takes the panel down without waiting for the
        // server to remove the house.
        world.resource_mut<SelectedHouse>().tile.reset();
    }
}

}  // namespace client::house
