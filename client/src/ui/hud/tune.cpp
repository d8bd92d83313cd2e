/*
 * Builds the gear tuning window and applies its buttons to the WornGrips and HeldGrips tables.
 * entries() turns the equipment map into tabs, shown_tab picks one, and build_content spawns the
 * tab row and an editor whose buttons and labels carry components naming the item and axis.
 * tuning_button_system reads the pressed components and edits the tables, and the two label
 * systems then refresh the texts. TuneState remembers what was last built, so window_stale can
 * tell when gear or selection calls for a rebuild, while a grip edit needs only new label texts.
 */
#include "client/src/ui/hud/tune.hpp"

#include <fmt/format.h>

#include "client/src/hud_state.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/copy_text.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/hud/windows.hpp"
#include "client/src/ui/transform_axes.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/items.hpp"

namespace client::tuning {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace items = shared::items;

namespace {

using palette::kAccent;
using palette::kButton;

// Ties the equipment map's string key to the label shown and to the slot value that a tab stores
// as its number.
struct Source {
    std::string_view key;
    std::string_view label;
    EquipSlot slot;
};
// The order here is the order of the tabs. It also decides the fallback selection: with a known
// main-hand item worn, that is the first entry.
constexpr Source kSources[] = {
    {"MainHand", "Main Hand", EquipSlot::MainHand},
    {"OffHand", "Off Hand", EquipSlot::OffHand},
    {"Head", "Head", EquipSlot::Head},
    {"Chest", "Chest", EquipSlot::Chest},
    {"Legs", "Legs", EquipSlot::Legs},
    {"Hands", "Hands", EquipSlot::Hands},
    {"Wrists", "Wrists", EquipSlot::Wrists},
    {"Feet", "Feet", EquipSlot::Feet},
    {"Back", "Back", EquipSlot::Back},
};

// Empty for a slot that kSources does not list.
std::string_view slot_key(EquipSlot slot) {
    for (const Source& s : kSources)
        if (s.slot == slot) return s.key;
    return {};
}

// Null both when nothing is worn under the key and when the catalogue does not know the worn
// item's name, so callers treat the two cases alike.
const items::ItemDef* item_in(const shared::equipment::EquipmentMap& equipment, std::string_view key) {
    const auto it = equipment.find(std::string(key));
    return it == equipment.end() ? nullptr : items::item_by_name(it->second);
}

// Joins model and anchor, so a model "x" held as Weapon becomes "x@hand_r". Shield and Dagger
// share the anchor "hand_l", so for one model they also share one table entry.
std::string held_key(std::string_view model, GripKind kind) {
    return fmt::format("{}@{}", model, anchor(kind));
}

// The doubled braces print as single ones. The line ends in its own comma, so the callers that
// embed it add none.
std::string grip_line(const Grip& g) {
    return fmt::format("Grip {{ t: {}, r: {}, s: {} }},", copy_text::vec3(g.t), copy_text::vec3(g.r),
                       copy_text::number(g.s));
}

// Expects `selected` to come from shown_tab for the same list: a selection that matches no entry
// is drawn as if nothing were worn.
void build_content(ecs::World& world, ecs::Entity content, const std::optional<TuneTab>& selected,
                   const std::vector<TuneEntry>& list) {
    ecs::Commands& commands = world.commands();
    const widgets::Parent c{commands, content};
    const widgets::Parent row = c.at(c.spawn_child(
        ui::Node{.flex_wrap = ui::FlexWrap::Wrap, .row_gap = ui::px(5), .column_gap = ui::px(5)}));
    for (const TuneEntry& e : list) {
        const ecs::Entity b = row.spawn_child(ui::Node{.padding = ui::UiRect::axes(ui::px(10), ui::px(4))},
                                              ui::BorderRadius::all(4),
                                              ui::BackgroundColor{selected == e.tab ? kAccent : kButton},
                                              TuneTabButton{e.tab}, BlocksClicks{}, ui::Interaction::None);
        build::label(row.at(b), e.label, {12});
    }
    // Points into `list`, so it is valid only during this call. What the button components need
    // later is copied into them as strings and numbers.
    const TuneEntry* entry = nullptr;
    for (const TuneEntry& e : list)
        if (selected == e.tab) entry = &e;
    if (!entry) {
        build::label(c, "Nothing worn.\nEquip gear to tune it.", {12, palette::text_alpha(0.6f)});
        return;
    }
    const auto& equipment = world.resource<PlayerData>().equipment;
    if (entry->tab.tag == TuneTab::Held) {
        const GripKind kind = GripKind(entry->tab.number);
        // Both off-hand kinds, Shield and Dagger, read the same equipment key.
        const items::ItemDef* item = item_in(equipment, kind == GripKind::Weapon ? "MainHand" : "OffHand");
        if (!item) return;
        // The catalogue name identifies the grip, while entry->item is only the display name for
        // the heading.
        const std::string model = item->name;
        build::label(c, fmt::format("{}: {}", entry->label, entry->item), {13, kAccent});
        // The callbacks capture model and kind by value and attach them to the editor's entities.
        // That component is all tuning_button_system gets to know which grip a press means, so
        // each one must carry the full identity.
        admin::build_editor(commands, content, shown_held_grip(world, model, kind),
                            {.nudge =
                                 [=](ecs::EntityCommands& e, uint8_t axis, float delta) {
                                     e.insert(HeldNudge{model, kind, axis, delta});
                                 },
                             .value =
                                 [=](ecs::EntityCommands& e, uint8_t axis) {
                                     e.insert(HeldValueLabel{model, kind, axis});
                                 },
                             .readout =
                                 [=](ecs::EntityCommands& e) {
                                     e.insert(HeldReadout{model, kind});
                                 },
                             .reset =
                                 [=](ecs::EntityCommands& e) {
                                     e.insert(HeldReset{model, kind});
                                 },
                             .copy =
                                 [=](ecs::EntityCommands& e) {
                                     e.insert(HeldCopy{model, kind});
                                 }});
        return;
    }
    // The cast is valid because entries() stores an EquipSlot in the number of each Worn tab. The
    // tag has to be checked first, as above, since the same number means a GripKind for Held.
    const EquipSlot slot = EquipSlot(entry->tab.number);
    const items::ItemDef* item = item_in(equipment, slot_key(slot));
    if (!item) return;
    const std::string key = item->name;
    build::label(c, fmt::format("{}: {}", entry->label, item->display_name), {13, kAccent});
    // The readout callback stays empty because worn grips have no readout component. Reset carries
    // the key alone, while nudge, label and copy also need the slot to find the default grip of an
    // item without a table entry.
    admin::build_editor(commands, content, shown_grip(world.resource<WornGrips>(), key, slot),
                        {.nudge =
                             [=](ecs::EntityCommands& e, uint8_t axis, float delta) {
                                 e.insert(WornNudge{key, axis, slot, delta});
                             },
                         .value =
                             [=](ecs::EntityCommands& e, uint8_t axis) {
                                 e.insert(WornValueLabel{key, axis, slot});
                             },
                         .readout = {},
                         .reset = [=](ecs::EntityCommands& e) { e.insert(WornReset{key}); },
                         .copy =
                             [=](ecs::EntityCommands& e) {
                                 e.insert(WornCopy{key, slot});
                             }});
}

// The selected entry while the gear still has it, else the first entry; none without gear.
std::optional<TuneTab> shown_tab(const TuneState& state, const std::vector<TuneEntry>& list) {
    // An unset selection equals no tab, so it takes the same fallback as one whose gear has been
    // taken off.
    for (const TuneEntry& e : list)
        if (state.selected == e.tab) return e.tab;
    if (list.empty()) return std::nullopt;
    return list.front().tab;
}

}  // namespace

std::string_view anchor(GripKind kind) {
    return kind == GripKind::Weapon ? "hand_r" : "hand_l";
}

std::vector<TuneEntry> entries(const shared::equipment::EquipmentMap& equipment) {
    std::vector<TuneEntry> out;
    for (const Source& s : kSources) {
        const items::ItemDef* item = item_in(equipment, s.key);
        if (!item) continue;
        // Starts as a worn tab and is replaced for the two hands, whose grips live in HeldGrips
        // instead of WornGrips. In the off hand, anything that is not a shield counts as Dagger.
        TuneTab tab{TuneTab::Worn, uint8_t(s.slot)};
        if (s.slot == EquipSlot::MainHand)
            tab = {TuneTab::Held, uint8_t(GripKind::Weapon)};
        else if (s.slot == EquipSlot::OffHand)
            tab = {TuneTab::Held,
                   uint8_t(item->hand_kind == items::HandKind::Shield ? GripKind::Shield : GripKind::Dagger)};
        out.push_back({tab, std::string(s.label), item->display_name});
    }
    return out;
}

Grip shown_grip(const WornGrips& grips, std::string_view key, EquipSlot slot) {
    if (auto it = grips.entries.find(std::string(key)); it != grips.entries.end()) return it->second;
    return weapon::mount_default_grip(slot).value_or(Grip{});
}

// The result depends on the live grip of the kind as well as on the HeldGrips table, so it can
// change while the table stays the same.
Grip shown_held_grip(ecs::World& world, std::string_view model, GripKind kind) {
    return weapon::held_grip(world.resource<HeldGrips>(), model, anchor(kind), admin::live_grip(world, kind));
}

std::string worn_copy_text(std::string_view key, const Grip& g) {
    return fmt::format("// {}\n{}", key, grip_line(g));
}

// Wraps the quoted table key and the grip in one parenthesised entry, with the model name as a
// comment above them.
std::string held_copy_text(std::string_view model, GripKind kind, const Grip& g) {
    return fmt::format("(\n    // {}\n    {},\n    {}\n),", model, copy_text::literal(held_key(model, kind)),
                       grip_line(g));
}

// The selection stored back is the one really shown, after any fallback. Selection and list are
// then kept in `built` as the reference for window_stale, so both must come from the same
// equipment that build_content drew.
void fill_window(ecs::World& world, ecs::Entity content) {
    std::vector<TuneEntry> list = entries(world.resource<PlayerData>().equipment);
    const std::optional<TuneTab> selected = shown_tab(world.resource<TuneState>(), list);
    build_content(world, content, selected, list);
    TuneState& s = world.resource_mut<TuneState>();
    s.selected = selected;
    // The list is moved away here, so this has to stay behind build_content, which still reads it.
    s.built.emplace(selected, std::move(list));
}

bool window_stale(const ecs::World& world) {
    const std::vector<TuneEntry> list = entries(world.resource<PlayerData>().equipment);
    const TuneState& s = world.resource<TuneState>();
    // Testing `built` first guards the two dereferences after it. Pressing another tab changes
    // shown_tab and so makes the window stale, as does an entry that appears, vanishes or changes
    // its item's display name.
    return !s.built || s.built->first != shown_tab(s, list) || s.built->second != list;
}

void tuning_button_system(ecs::World& world) {
    // Several presses in one frame still toggle the window once.
    if (!build::pressed<TuningOpenButton>(world).empty()) {
        HudFlags& f = world.resource_mut<HudFlags>();
        f.tune_open = !f.tune_open;
    }
    for (const TuneTabButton& b : build::pressed<TuneTabButton>(world))
        world.resource_mut<TuneState>().selected = b.tab;
    for (const WornNudge& n : build::pressed<WornNudge>(world)) {
        auto& entries = world.resource_mut<WornGrips>().entries;
        // try_emplace stores the slot's default only when the item has no entry yet. The first
        // nudge therefore starts from the grip that shown_grip displays, and later ones build on
        // the stored result.
        auto [it, fresh] = entries.try_emplace(n.key, weapon::mount_default_grip(n.slot).value_or(Grip{}));
        transform_axes::nudge(it->second, n.axis, n.delta);
    }
    // Resetting restores the built-in entry if there is one. Otherwise the entry is erased, and
    // shown_grip falls back to the slot's default.
    for (const WornReset& r : build::pressed<WornReset>(world)) {
        const GripMap builtin = WornGrips::builtin();
        auto& entries = world.resource_mut<WornGrips>().entries;
        if (auto it = builtin.find(r.key); it != builtin.end())
            entries[r.key] = it->second;
        else
            entries.erase(r.key);
    }
    // Copies the grip as shown, so an item that was never nudged yields its default instead of
    // nothing.
    for (const WornCopy& c : build::pressed<WornCopy>(world))
        admin::copy_to_clipboard(
            world, worn_copy_text(c.key, shown_grip(world.resource<WornGrips>(), c.key, c.slot)),
            fmt::format("worn grip for {} copied to clipboard", c.key));
    for (const HeldNudge& n : build::pressed<HeldNudge>(world)) {
        // Resolved before the table is edited, so a new entry is seeded with exactly what the
        // editor shows. An existing entry keeps its value and ignores the seed.
        const Grip shown = shown_held_grip(world, n.model, n.kind);
        auto& entries = world.resource_mut<HeldGrips>().entries;
        auto [it, fresh] = entries.try_emplace(held_key(n.model, n.kind), shown);
        transform_axes::nudge(it->second, n.axis, n.delta);
    }
    // Works like the worn reset, but the key includes the anchor: resetting a model in one hand
    // leaves its entry for the other hand alone.
    for (const HeldReset& r : build::pressed<HeldReset>(world)) {
        const std::string key = held_key(r.model, r.kind);
        const GripMap builtin = HeldGrips::builtin();
        auto& entries = world.resource_mut<HeldGrips>().entries;
        if (auto it = builtin.find(key); it != builtin.end())
            entries[key] = it->second;
        else
            entries.erase(key);
    }
    for (const HeldCopy& c : build::pressed<HeldCopy>(world))
        admin::copy_to_clipboard(world,
                                 held_copy_text(c.model, c.kind, shown_held_grip(world, c.model, c.kind)),
                                 fmt::format("held grip for {} copied to clipboard", c.model));
}

void worn_labels_system(ecs::World& world) {
    if (!world.resource_changed<WornGrips>()) return;
    const WornGrips& grips = world.resource<WornGrips>();
    for (auto [e, label, t] : world.query<const WornValueLabel&, ui::Text&>()) {
        std::string want = transform_axes::value_text(
            transform_axes::value(shown_grip(grips, label.key, label.slot), label.axis));
        if (t->text != want) t.mut().text = std::move(want);
    }
}

void held_labels_system(ecs::World& world) {
    // The three per-kind grip resources are watched next to the table, because a held grip without
    // a change in HeldGrips can still resolve differently.
    if (!world.resource_changed<HeldGrips>() && !world.resource_changed<WeaponGrip>() &&
        !world.resource_changed<ShieldGrip>() && !world.resource_changed<DaggerGrip>())
        return;
    // shown_held_grip needs the whole world, so the texts are first collected through read-only
    // queries and written once those loops are over.
    std::vector<std::pair<ecs::Entity, std::string>> writes;
    for (auto [e, label, t] : world.query<const HeldValueLabel&, const ui::Text&>())
        writes.emplace_back(e, transform_axes::value_text(transform_axes::value(
                                   shown_held_grip(world, label.model, label.kind), label.axis)));
    // Excluding value labels keeps an entity from being queued twice with two different texts.
    for (auto [e, r, t] : world.query<const HeldReadout&, const ui::Text&>(ecs::Without<HeldValueLabel>{}))
        writes.emplace_back(e, transform_axes::readout_text(shown_held_grip(world, r.model, r.kind)));
    for (auto& [e, want] : writes)
        if (auto t = world.get_mut<ui::Text>(e); t && t->text != want) t.mut().text = std::move(want);
}

}  // namespace client::tuning
