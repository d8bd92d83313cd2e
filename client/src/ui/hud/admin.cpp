/*
 * Builds the admin window and handles its buttons. The builders put small tag components holding a
 * kind, axis, step, tab or amount on each button and label; admin_button_system reads the tags of
 * pressed buttons and edits the grip resources, the selected tab or the window flag, or sends a
 * coin request. grip_labels_system then copies changed grips back into the tagged texts, so
 * nudging a value needs no rebuild. Switching tabs does need one: AdminState holds both the
 * selected and the last built tab, and a difference between them marks the window stale.
 */
#include "client/src/ui/hud/admin.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/src/hud_state.hpp"
#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/copy_text.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/hud/windows.hpp"
#include "client/src/ui/transform_axes.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/ui/components.hpp"

namespace client {
namespace ecs = engine::ecs;
namespace ui = engine::ui;

namespace admin {
namespace {

using palette::kAccent;
using palette::kButton;

// The writable counterpart of live_grip, for nudge and reset only. Asking for the resource mutably
// is what lets grip_labels_system notice the edit, so code that merely reads should use live_grip.
// Weapon leaves the switch and shares the final return, which also covers a value outside the
// enum.
Grip& grip_of(ecs::World& world, GripKind kind) {
    switch (kind) {
        case GripKind::Shield:
            return world.resource_mut<ShieldGrip>().grip;
        case GripKind::Dagger:
            return world.resource_mut<DaggerGrip>().grip;
        case GripKind::Weapon:
            break;
    }
    return world.resource_mut<WeaponGrip>().grip;
}

// No width or height is given, so the button grows with its label. It is returned by value, which
// lets build_editor adjust its own copy for the Copy button.
ui::Node padded_button() {
    return ui::Node{.padding = ui::UiRect::axes(ui::px(12), ui::px(5))};
}

// Weapon, Shield and Dagger come first, in GripKind order; Cheat is the last tab.
constexpr uint8_t kGripTabs = 3;
// Indexed by tab number, so the order must match GripKind.
constexpr std::string_view kHints[kGripTabs] = {
    "Held weapon offset.\nNudge until it sits right, then\nreport the numbers below.",
    "Off-hand shield offset.\nNudge until it sits right, then\nreport the numbers below.",
    "Off-hand dagger offset.\nNudge until it sits right, then\nreport the numbers below.",
};

// Each button carries its own index, and a press stores that index in AdminState. The highlight is
// fixed at build time, so it moves only when the window is rebuilt.
void build_tab_row(ecs::Commands& commands, ecs::Entity content, uint8_t selected) {
    const widgets::Parent row{commands,
                              commands.entity(content).spawn_child(ui::Node{.column_gap = ui::px(6)})};
    // The first three labels must follow GripKind, because fill_window casts those tab numbers to
    // it; index 3 falls through to the cheat tab.
    constexpr std::string_view kLabels[4] = {"Weapon", "Shield", "Dagger", "Cheat"};
    for (uint8_t i = 0; i < 4; ++i) {
        const ecs::Entity b = row.spawn_child(padded_button(), ui::BorderRadius::all(4),
                                              ui::BackgroundColor{i == selected ? kAccent : kButton},
                                              AdminTabButton{i}, BlocksClicks{}, ui::Interaction::None);
        build::label(row.at(b), std::string(kLabels[i]), {13});
    }
}

void build_cheat_tab(ecs::Commands& commands, ecs::Entity content) {
    const widgets::Parent col{
        commands, commands.entity(content).spawn_child(
                      ui::Node{.flex_direction = ui::FlexDirection::Column, .row_gap = ui::px(6)})};
    struct Cheat {
        const char* label;
        int64_t amount;
    };
    // Amounts are counted in copper: 100 copper make a silver and 100 silver a gold, so one gold
    // is 100 * 100 = 10000.
    for (const Cheat& c : {Cheat{"+1 Gold", 10000}, Cheat{"+1 Silver", 100}, Cheat{"+1 Copper", 1}}) {
        const ecs::Entity b = col.spawn_child(ui::Node{.width = ui::percent(100),
                                                       .height = ui::px(32),
                                                       .justify_content = ui::JustifyContent::Center,
                                                       .align_items = ui::AlignItems::Center},
                                              ui::BorderRadius::all(4), ui::BackgroundColor{kButton},
                                              CheatCoins{c.amount}, BlocksClicks{}, ui::Interaction::None);
        build::label(col.at(b), c.label, {14});
    }
}

}  // namespace

// Takes a const world, so drawing or copying a grip cannot mark it as edited and set off a label
// refresh.
const Grip& live_grip(const ecs::World& world, GripKind kind) {
    switch (kind) {
        case GripKind::Shield:
            return world.resource<ShieldGrip>().grip;
        case GripKind::Dagger:
            return world.resource<DaggerGrip>().grip;
        case GripKind::Weapon:
            break;
    }
    return world.resource<WeaponGrip>().grip;
}

// Default-constructs the resource type and takes its grip, so the reset values are the type's own
// initial values and there is no second table to keep in step.
Grip builtin(GripKind kind) {
    switch (kind) {
        case GripKind::Shield:
            return ShieldGrip{}.grip;
        case GripKind::Dagger:
            return DaggerGrip{}.grip;
        case GripKind::Weapon:
            break;
    }
    return WeaponGrip{}.grip;
}

// The qualifier before :: is looked up among namespaces and types only, so copy_text::vec3 reaches
// the helper namespace although this function has the same name. A scale of 1.25 ends the text
// with "s: 1.250,".
std::string copy_text(const Grip& g) {
    return fmt::format("t: {},\nr: {},\ns: {},", copy_text::vec3(g.t), copy_text::vec3(g.r),
                       copy_text::number(g.s));
}

// A world without a clipboard resource takes the same path as a failed copy: a warning is logged
// and nothing else happens.
void copy_to_clipboard(ecs::World& world, const std::string& text, std::string_view done) {
    auto* clipboard = world.get_resource_mut<engine::platform::Clipboard>();
    const engine::platform::ClipboardResult r =
        clipboard ? clipboard->set_text(text) : engine::platform::ClipboardResult{false, "no clipboard"};
    if (r.ok)
        spdlog::info("{}", done);
    else
        spdlog::warn("clipboard copy failed: {}", r.error);
}

// Knows nothing about what is being edited beyond the grip's starting values. The caller's
// callbacks attach the components that give the buttons and labels their meaning, so another
// editor can reuse this layout with its own tags. The callbacks run during this call and are not
// kept.
void build_editor(ecs::Commands& commands, ecs::Entity content, const Grip& grip, const EditorTags& tags) {
    const widgets::Parent c{commands, content};
    for (uint8_t axis = 0; axis < transform_axes::kAxes.size(); ++axis) {
        const widgets::Parent row = c.at(c.spawn_child(ui::Node{
            .width = ui::percent(100), .align_items = ui::AlignItems::Center, .column_gap = ui::px(6)}));
        row.spawn_child(ui::Node{.width = ui::px(58)},
                        ui::Text{.text = std::string(transform_axes::kAxes[axis].label),
                                 .font_size = 13,
                                 .color = palette::text_alpha(0.65f)});
        // Captures row and axis by reference, which is fine because it is called only within the
        // same loop pass. The sign of delta picks the "-" or "+" label, and the signed step goes
        // into the tag, so the press handler needs no separate direction.
        const auto nudge_button = [&](float delta) {
            const ecs::Entity b = row.spawn_child(ui::Node{.width = ui::px(26),
                                                           .height = ui::px(24),
                                                           .justify_content = ui::JustifyContent::Center,
                                                           .align_items = ui::AlignItems::Center},
                                                  ui::BorderRadius::all(4), ui::BackgroundColor{kButton},
                                                  BlocksClicks{}, ui::Interaction::None);
            ecs::EntityCommands ec = commands.entity(b);
            tags.nudge(ec, axis, delta);
            build::label(row.at(b), delta < 0 ? "-" : "+", {15});
        };
        // Children are laid out in spawn order, so the minus button, the value and the plus button
        // must be created in this sequence.
        nudge_button(-transform_axes::kAxes[axis].step);
        const ecs::Entity value =
            row.spawn_child(ui::Node{.width = ui::px(56), .justify_content = ui::JustifyContent::Center});
        // The text is right for the grip passed in; later edits reach it through the component
        // that tags.value adds.
        const ecs::Entity label =
            build::label(row.at(value), transform_axes::value_text(transform_axes::value(grip, axis)), {13});
        ecs::EntityCommands lc = commands.entity(label);
        tags.value(lc, axis);
        nudge_button(transform_axes::kAxes[axis].step);
    }
    // Only the readout may be left out. The other callbacks are called without a check, and
    // calling an empty std::function throws.
    if (tags.readout) {
        ecs::EntityCommands rc =
            commands.entity(build::label(c, transform_axes::readout_text(grip), {12, kAccent}));
        tags.readout(rc);
    }
    const widgets::Parent buttons =
        c.at(c.spawn_child(ui::Node{.align_self = ui::AlignSelf::Start, .column_gap = ui::px(6)}));
    const ecs::Entity reset =
        buttons.spawn_child(padded_button(), ui::BorderRadius::all(4), ui::BackgroundColor{kButton},
                            BlocksClicks{}, ui::Interaction::None);
    ecs::EntityCommands resc = commands.entity(reset);
    tags.reset(resc);
    build::label(buttons.at(reset), "Reset", {13});
    // This button holds an icon and a label, so unlike Reset it needs a gap between its children
    // and vertical centring.
    ui::Node copy_node = padded_button();
    copy_node.column_gap = ui::px(6);
    copy_node.align_items = ui::AlignItems::Center;
    const ecs::Entity copy_button =
        buttons.spawn_child(copy_node, ui::BorderRadius::all(4), ui::BackgroundColor{kButton}, BlocksClicks{},
                            ui::Interaction::None);
    ecs::EntityCommands cc = commands.entity(copy_button);
    tags.copy(cc);
    const widgets::Parent copy = buttons.at(copy_button);
    build::copy_icon(copy);
    build::label(copy, "Copy", {13});
}

// Binds the generic editor to one kind: each callback captures kind by value and stores it in the
// tag, which is how a later press or refresh finds the right grip resource.
void build_grip_tab(ecs::Commands& commands, ecs::Entity content, GripKind kind, const Grip& grip,
                    std::string_view hint) {
    const widgets::Parent c{commands, content};
    build::label(c, std::string(hint), {12, palette::text_alpha(0.6f)});
    build_editor(commands, content, grip,
                 {.nudge =
                      [kind](ecs::EntityCommands& e, uint8_t axis, float delta) {
                          e.insert(GripNudge{kind, axis, delta});
                      },
                  .value =
                      [kind](ecs::EntityCommands& e, uint8_t axis) {
                          e.insert(GripValueLabel{kind, axis});
                      },
                  .readout = [kind](ecs::EntityCommands& e) { e.insert(GripReadout{kind}); },
                  .reset = [kind](ecs::EntityCommands& e) { e.insert(GripReset{kind}); },
                  .copy = [kind](ecs::EntityCommands& e) { e.insert(GripCopy{kind}); }});
}

void fill_window(ecs::World& world, ecs::Entity content) {
    ecs::Commands& commands = world.commands();
    AdminState& s = world.resource_mut<AdminState>();
    build_tab_row(commands, content, s.tab);
    // The cast is valid only below kGripTabs, where tab numbers and GripKind values agree. A
    // higher number builds the cheat tab.
    if (s.tab < kGripTabs)
        build_grip_tab(commands, content, GripKind(s.tab), live_grip(world, GripKind(s.tab)), kHints[s.tab]);
    else
        build_cheat_tab(commands, content);
    // Records what was built, which ends the stale state. For example, pressing Cheat on the
    // Weapon tab gives tab 3 and built_tab 0; after the rebuild both are 3.
    s.built_tab = s.tab;
}

// Compares tab numbers only. Edited grip values do not make the window stale, since their labels
// are updated in place.
bool window_stale(const ecs::World& world) {
    const AdminState& s = world.resource<AdminState>();
    return s.built_tab != s.tab;
}

// Handles presses by tag type, in a fixed order: nudges come before resets and resets before
// copies. If several land in one frame, a reset wins over a nudge of the same grip, and the copied
// text holds the final values.
void admin_button_system(ecs::World& world) {
    if (!build::pressed<AdminOpenButton>(world).empty()) {
        HudFlags& f = world.resource_mut<HudFlags>();
        f.admin_open = !f.admin_open;
    }
    for (const AdminTabButton& b : build::pressed<AdminTabButton>(world))
        world.resource_mut<AdminState>().tab = b.tab;
    for (const GripNudge& n : build::pressed<GripNudge>(world))
        transform_axes::nudge(grip_of(world, n.kind), n.axis, n.delta);
    for (const GripReset& r : build::pressed<GripReset>(world))
        grip_of(world, r.kind) = builtin(r.kind);
    for (const GripCopy& c : build::pressed<GripCopy>(world))
        copy_to_clipboard(world, copy_text(live_grip(world, c.kind)), "grip values copied to clipboard");
    // The request is only sent: no coins are added locally, and the result of the send is
    // deliberately dropped.
    for (const CheatCoins& c : build::pressed<CheatCoins>(world))
        (void)world.resource_mut<NetClient>().send(
            shared::proto::ClientMessage{shared::proto::ClientMessage::CheatAddCoins{c.amount}});
}

// Does nothing until one of the three grips changes, then checks the labels of all kinds and
// writes only the texts that differ. With the window closed the queries simply find no labels.
void grip_labels_system(ecs::World& world) {
    if (!world.resource_changed<WeaponGrip>() && !world.resource_changed<ShieldGrip>() &&
        !world.resource_changed<DaggerGrip>())
        return;
    // The order must follow GripKind, because the labels index this array with their kind.
    const Grip grips[3] = {live_grip(world, GripKind::Weapon), live_grip(world, GripKind::Shield),
                           live_grip(world, GripKind::Dagger)};
    for (auto [e, label, t] : world.query<const GripValueLabel&, ui::Text&>()) {
        std::string want =
            transform_axes::value_text(transform_axes::value(grips[size_t(label.kind)], label.axis));
        if (t->text != want) t.mut().text = std::move(want);
    }
    // The filter keeps the two text queries apart, so a single value label can never be
    // overwritten with a whole readout.
    for (auto [e, readout, t] : world.query<const GripReadout&, ui::Text&>(ecs::Without<GripValueLabel>{})) {
        std::string want = transform_axes::readout_text(grips[size_t(readout.kind)]);
        if (t->text != want) t.mut().text = std::move(want);
    }
}

}  // namespace admin

namespace hud {

// The flag is read from the session on each run, so the button follows a change of session without
// being rebuilt.
void admin_visibility_system(ecs::World& world) {
    build::set_shown<AdminOpenButton>(world, world.resource<Session>().is_admin);
}

}  // namespace hud
}  // namespace client
