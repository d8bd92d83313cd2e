/*
 * Runs the HUD's floating windows as a mirror of HudFlags: the flags say what should be open, and
 * the entities are made to follow. The close button only clears a flag; ensure_windows then drops
 * flags whose thing is out of reach, spawns or despawns frames, and refills contents that have
 * gone stale. Dragging writes both the window's node and WindowPositions, which open_place reads
 * when the kind opens again. One clamp serves opening, dragging and screen resizes, so the three
 * agree on where a window may stand. Spawns and despawns go through queued commands, so a new
 * frame gets its contents on a later run.
 */
#include "client/src/ui/hud/windows.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "client/src/state.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/hud/vendor.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/src/world/entities.hpp"
#include "client/src/world/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/input.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/text/utf8.hpp"
#include "engine/ui/components.hpp"

namespace client {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
using engine::platform::ButtonInput;
using engine::platform::MouseButton;

namespace slots {

// Looks for the player entity whose key equals the session's character key. The height is dropped:
// the result pairs x with z, the plane in which the reach tests below measure.
std::optional<std::pair<std::string, glm::vec2>> local_pos(ecs::World& world) {
    const std::string key = world.resource<Session>().char_key();
    for (auto [e, id, target] : world.query<const EntityId&, const RenderTarget&>())
        if (const auto* player = id.as<EntityId::Player>(); player && player->key == key)
            return std::pair{key, glm::vec2{target.value.x, target.value.z}};
    return std::nullopt;
}

}  // namespace slots

namespace windows {
namespace {

constexpr ui::Color kWindowBackground = ui::Color::srgba(0.12f, 0.12f, 0.16f, 0.92f);
constexpr ui::Color kTitleBar = ui::Color::srgb(0.25f, 0.28f, 0.30f);
// A fixed point in the same plane as local_pos, since the trade chest is not looked up in the
// snapshot the way vendors and corpses are.
constexpr glm::vec2 kTradeChestPoint{162.5f, 502.5f};
// The reaches are in tile units and compared with a strict "greater than", so standing exactly 10
// away from a vendor still keeps its window open.
constexpr float kVendorReach = 10;
constexpr float kChestReach = 6;
constexpr float kCorpseReach = 6;
constexpr float kHouseChestReach = 10;

float distance(glm::vec2 a, glm::vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}
glm::vec2 to_vec(shared::proto::Vec2 v) {
    return {v.x, v.y};
}

// Without a viewport resource a 1920 by 1080 screen is assumed, so callers can clamp without
// handling a missing size.
glm::vec2 screen_size(const ecs::World& world) {
    if (const auto* vp = world.get_resource<ui::UiViewport>()) return vp->size;
    return {1920.0f, 1080.0f};
}

// Vendor and corpse windows take the shortened name from the snapshot. If the flag is empty or the
// snapshot lacks the entry, the fixed title from kWindowTable is used, so a title is available for
// any kind.
std::string title_of(const ecs::World& world, WindowKind kind) {
    const HudFlags& flags = world.resource<HudFlags>();
    const auto& snap = world.resource<WorldState>().snapshot;
    if (kind == WindowKind::Vendor && flags.vendor)
        if (auto it = snap.npcs.find(*flags.vendor); it != snap.npcs.end())
            return engine::text::utf8::shorten(it->second.name, kNamePoints);
    if (kind == WindowKind::Corpse && flags.corpse)
        if (auto it = snap.corpses.find(*flags.corpse); it != snap.corpses.end())
            return engine::text::utf8::shorten(it->second.name, kNamePoints);
    return std::string(spec(kind).title);
}

// Step 1: windows whose thing is out of reach or gone close themselves.
void close_by_distance(ecs::World& world) {
    const HudFlags& flags = world.resource<HudFlags>();
    const auto& snap = world.resource<WorldState>().snapshot;
    const auto own = slots::local_pos(world);
    // False while the own character has no position, so that alone does not close a vendor or
    // corpse window. The two chest tests add !own themselves and do close in that case.
    const auto far = [&](glm::vec2 p, float reach) { return own && distance(own->second, p) > reach; };

    bool close_vendor = false, close_chest = false, close_corpse = false, close_house = false;
    if (flags.vendor)
        if (auto it = snap.npcs.find(*flags.vendor); it != snap.npcs.end())
            close_vendor = far(to_vec(it->second.position), kVendorReach);
    if (flags.trade_chest_open) close_chest = !own || far(kTradeChestPoint, kChestReach);
    if (flags.corpse) {
        auto it = snap.corpses.find(*flags.corpse);
        // The end test must come first, because the distance test dereferences the iterator. A
        // corpse that has left the snapshot closes its window whatever the distance.
        close_corpse = it == snap.corpses.end() || far(to_vec(it->second.position), kCorpseReach);
    }
    if (flags.house_chest) {
        const Tile t = *flags.house_chest;
        // A house is identified by its tile, so the chest window closes when no house in the
        // snapshot stands on that tile any more.
        const bool exists = std::any_of(snap.houses.begin(), snap.houses.end(),
                                        [&](const auto& h) { return h.tx == t.x && h.ty == t.y; });
        // The distance runs to the tile's whole-number coordinates, with no half-tile offset to
        // its middle.
        close_house = !own || !exists || far(glm::vec2(float(t.x), float(t.y)), kHouseChestReach);
    }
    // Mutable access to the flags is taken only when something really closes; on an ordinary frame
    // they are just read.
    if (!(close_vendor || close_chest || close_corpse || close_house)) return;
    HudFlags& f = world.resource_mut<HudFlags>();
    if (close_vendor) f.vendor.reset();
    if (close_chest) f.trade_chest_open = false;
    if (close_corpse) f.corpse.reset();
    if (close_house) f.house_chest.reset();
}

// What ensure_windows needs of a live window: the root to despawn or retitle, and the content node
// to refill.
struct Frame {
    ecs::Entity root;
    ecs::Entity content;
};

}  // namespace

// Moves a place sideways and vertically on its own terms. With width 300 on a 1920 by 1080 screen,
// left -290 puts the bar's right end at 8, so x grows by 20 to -270 and 28 px stay visible. Left
// 1900 puts the bar's start at 1902, past 1892, so x shrinks by 10 to 1890. The top is held
// between 0 and 1050, which is 1080 less the bar's 28 and the border's 2.
glm::vec2 clamp_place(glm::vec2 place, float width, glm::vec2 screen) {
    // The title bar spans the window's width inside its border, kTitleBarHeight high.
    const float bar_left = place.x + kWindowBorder;
    // Both edges are taken from the original place. That is enough because the table's windows are
    // far wider than 56 px, so at most one of the two corrections applies.
    const float bar_right = place.x + width - kWindowBorder;
    float x = place.x;
    if (bar_right < kKeepOnScreen) x += kKeepOnScreen - bar_right;
    if (bar_left > screen.x - kKeepOnScreen) x -= bar_left - (screen.x - kKeepOnScreen);
    // The top wins over the bottom on a screen too small for both.
    const float y = std::max(std::min(place.y, screen.y - kTitleBarHeight - kWindowBorder), 0.0f);
    return {x, y};
}

// The root is spawned first because the drag handle has to carry its entity, and GameWindow goes
// on last because it needs the content node's. The title bar and the content node are direct
// children of the root.
ecs::Entity spawn_window(ecs::Commands& commands, WindowKind kind, std::string title, float width, float left,
                         float top) {
    const ecs::Entity root =
        commands.spawn(ui::Node{.position_type = ui::PositionType::Absolute,
                                .left = ui::px(left),
                                .top = ui::px(top),
                                .width = ui::px(width),
                                .border = ui::UiRect::all(ui::px(kWindowBorder)),
                                .flex_direction = ui::FlexDirection::Column},
                       ui::BackgroundColor{kWindowBackground}, ui::BorderColor{palette::kFrame}, GameEntity{},
                       BlocksClicks{}, ui::Interaction::None);
    const widgets::Parent frame{commands, root};
    const ecs::Entity bar =
        frame.spawn_child(ui::Node{.width = ui::percent(100),
                                   .height = ui::px(kTitleBarHeight),
                                   .padding = ui::UiRect::horizontal(ui::px(8)),
                                   .flex_direction = ui::FlexDirection::Row,
                                   .justify_content = ui::JustifyContent::SpaceBetween,
                                   .align_items = ui::AlignItems::Center},
                          ui::BackgroundColor{kTitleBar}, DragHandle{root}, ui::Interaction::None);
    // ensure_windows finds this text by walking exactly two levels down from the root and checking
    // for WindowTitle. Wrapping it in another node would stop a reused vendor window from changing
    // its name.
    frame.at(bar).spawn_child(ui::Node{},
                              ui::Text{.text = std::move(title), .font_size = 14, .color = palette::kText},
                              WindowTitle{});
    // The button carries the kind rather than the root, since closing works on the kind's flag and
    // not on the entity.
    const ecs::Entity x = frame.at(bar).spawn_child(ui::Node{.width = ui::px(18),
                                                             .height = ui::px(18),
                                                             .justify_content = ui::JustifyContent::Center,
                                                             .align_items = ui::AlignItems::Center},
                                                    WindowCloseButton{kind}, ui::Interaction::None);
    frame.at(x).spawn_child(ui::Node{},
                            ui::Text{.text = "x", .font_size = 14, .color = palette::text_alpha(0.6f)});
    const ecs::Entity content = frame.spawn_child(ui::Node{.padding = ui::UiRect::all(ui::px(10)),
                                                           .flex_direction = ui::FlexDirection::Column,
                                                           .row_gap = ui::px(6)},
                                                  WindowContent{kind});
    // Inserted with the rest, so no reader ever sees a frame without its content node.
    commands.entity(root).insert(GameWindow{content, kind});
    return root;
}

// The clamp is applied on opening because the screen may have become smaller since the place was
// stored. On an 800 px wide screen the corpse window's default left of 990 becomes 770. The stored
// place itself is not changed.
glm::vec2 open_place(const ecs::World& world, WindowKind kind) {
    const auto& places = world.resource<WindowPositions>().places;
    const auto it = places.find(kind);
    const glm::vec2 place = it != places.end() ? it->second : glm::vec2{spec(kind).left, spec(kind).top};
    return clamp_place(place, spec(kind).width, screen_size(world));
}

bool is_open(const HudFlags& f, WindowKind kind) {
    switch (kind) {
        case WindowKind::Inventory:
            return f.inventory_open;
        case WindowKind::Player:
            return f.player_open;
        case WindowKind::Vendor:
            return f.vendor.has_value();
        case WindowKind::Admin:
            return f.admin_open;
        case WindowKind::TradeChest:
            return f.trade_chest_open;
        case WindowKind::Corpse:
            return f.corpse.has_value();
        case WindowKind::HouseChest:
            return f.house_chest.has_value();
        case WindowKind::Tune:
            return f.tune_open;
    }
    // Reached only for a value outside the enum, as each listed kind returns above.
    return false;
}

// The counterpart of is_open: each case must clear the same field that is_open reads, or the
// window would stay open. The frame itself goes away when ensure_windows next compares it with the
// flags.
void close(HudFlags& f, WindowKind kind) {
    switch (kind) {
        case WindowKind::Inventory:
            f.inventory_open = false;
            break;
        case WindowKind::Player:
            f.player_open = false;
            break;
        case WindowKind::Vendor:
            f.vendor.reset();
            break;
        case WindowKind::Admin:
            f.admin_open = false;
            break;
        case WindowKind::TradeChest:
            f.trade_chest_open = false;
            break;
        case WindowKind::Corpse:
            f.corpse.reset();
            break;
        case WindowKind::HouseChest:
            f.house_chest.reset();
            break;
        case WindowKind::Tune:
            f.tune_open = false;
            break;
    }
}

// The steps depend on their order. Reach is checked first so that a flag cleared there removes its
// frame in the same run, and frames are matched to flags before contents are built so that no work
// goes into a closing window.
void ensure_windows(ecs::World& world) {
    close_by_distance(world);

    // 2. The frames there are; of two of one kind the last met wins.
    std::map<WindowKind, Frame> frames;
    for (auto [e, w] : world.query<const GameWindow&>())
        frames[w.kind] = {e, w.content};

    // 3. Frames follow the flags.
    auto& cmd = world.commands();
    const HudFlags& flags = world.resource<HudFlags>();
    for (const WindowSpec& window : kWindowTable) {
        const WindowKind kind = window.kind;
        const bool open = is_open(flags, kind);
        const auto it = frames.find(kind);
        if (it != frames.end() && !open) {
            cmd.despawn(it->second.root);
            // Taken out of the map as well, so the content loop below does not rebuild a window
            // already queued for removal.
            frames.erase(it);
        } else if (it == frames.end() && open) {
            // The new frame is not added to the map. Once a later run finds it through the query,
            // its empty content node triggers the first build.
            const glm::vec2 at = open_place(world, kind);
            spawn_window(cmd, kind, title_of(world, kind), spec(kind).width, at.x, at.y);
        }
    }

    // A vendor window reused for another vendor takes that vendor's name.
    auto& titled_vendor = world.local<std::optional<std::string>>();
    // Compares the vendor last named with the current one. A freshly spawned frame is not in the
    // map and already has the right title, so this concerns only a frame that stayed open while
    // the vendor changed.
    if (auto it = frames.find(WindowKind::Vendor); it != frames.end() && titled_vendor != flags.vendor) {
        const std::string title = title_of(world, WindowKind::Vendor);
        // The root's children include the content node as well as the bar, so the WindowTitle test
        // is what keeps text inside the contents from being renamed.
        for (ecs::Entity bar : world.children(it->second.root))
            for (ecs::Entity child : world.children(bar))
                if (auto text = world.get_mut<ui::Text>(child); text && world.has<WindowTitle>(child))
                    if (text->text != title) text.mut().text = title;
    }
    // Also runs in the frame that spawns the window, which spares the next run a needless
    // retitling. Closing leaves the old value in place.
    if (flags.vendor) titled_vendor = flags.vendor;

    // 4, 5. What the character window and the trade chest show besides the player's data.
    struct Seen {
        // Current and maximum health of the own character, empty while the snapshot does not hold
        // it. Appearing and disappearing therefore count as changes too.
        std::optional<std::pair<int32_t, int32_t>> own_health;
        uint64_t chest = 0;
    };
    auto& seen = world.local<Seen>();
    const auto& snap = world.resource<WorldState>().snapshot;
    std::optional<std::pair<int32_t, int32_t>> own_health;
    if (auto it = snap.characters.find(world.resource<Session>().char_key()); it != snap.characters.end())
        own_health = std::pair{it->second.health, it->second.max_health};
    const bool health_changed = own_health != seen.own_health;
    // The chest is compared by signature instead of by a kept copy; a snapshot without a chest
    // passes a null pointer.
    const uint64_t chest = hud::chest_signature(snap.chest ? &*snap.chest : nullptr);
    const bool chest_changed = chest != seen.chest;

    // 6. Contents rebuilt when what they would show differs from what they show.
    const WindowContentBuilders& builders = world.resource<WindowContentBuilders>();
    const bool dirty = world.resource<PlayerData>().dirty;
    const VendorUi& vendor_ui = world.resource<VendorUi>();
    bool rebuilt = false;
    for (const auto& [kind, frame] : frames) {
        const ContentBuilder build = builders.of[size_t(kind)];
        // A kind without a builder keeps its empty content area, and a content node that no longer
        // exists is left alone.
        if (!build || !world.alive(frame.content)) continue;
        const ContentStale stale = builders.stale[size_t(kind)];
        // Empty content is always built, which covers a window that has just opened; a builder
        // that adds no child is therefore called again on the next run. Beyond that, a kind's own
        // staleness test replaces the dirty flag rather than adding to it.
        bool rebuild = world.children(frame.content).empty() || (stale ? stale(world) : dirty);
        switch (kind) {
            case WindowKind::Player:
                rebuild |= health_changed;
                break;
            case WindowKind::Vendor:
                // Three things can outdate the vendor's contents independently: the chosen tab,
                // the shop's revision and the vendor itself. Each is compared with the value
                // recorded after the last build.
                rebuild |= vendor_ui.tab != vendor_ui.built_tab ||
                           vendor_ui.built_rev != world.resource<VendorShop>().rev ||
                           vendor_ui.built_vendor != flags.vendor;
                break;
            case WindowKind::TradeChest:
                rebuild |= chest_changed;
                break;
            case WindowKind::Corpse:
                rebuild |= vendor_ui.built_corpse_rev != world.resource<CorpseLootState>().rev;
                break;
            case WindowKind::HouseChest:
                rebuild |= vendor_ui.built_house_chest_rev != world.resource<HouseChestState>().rev;
                break;
            default:
                break;
        }
        if (!rebuild) continue;
        // Must be queued before the builder runs. The other way round, the removal would take the
        // new children with it.
        cmd.entity(frame.content).despawn_children();
        build(world, frame.content);
        // Only kinds without their own staleness test count here, because only they use the dirty
        // flag. If just a window with such a test is rebuilt, dirty stays set for the others.
        rebuilt |= !stale;
        // Records what the contents were built from. Without this the comparisons above would stay
        // unequal and rebuild the window on every run.
        switch (kind) {
            case WindowKind::Vendor: {
                VendorUi& v = world.resource_mut<VendorUi>();
                v.built_tab = v.tab;
                v.built_rev = world.resource<VendorShop>().rev;
                v.built_vendor = flags.vendor;
                break;
            }
            case WindowKind::Corpse:
                world.resource_mut<VendorUi>().built_corpse_rev = world.resource<CorpseLootState>().rev;
                break;
            case WindowKind::HouseChest:
                world.resource_mut<VendorUi>().built_house_chest_rev = world.resource<HouseChestState>().rev;
                break;
            default:
                break;
        }
    }

    // 7.
    seen.own_health = own_health;
    // Stored on every run, even with the windows closed. A change missed that way does no harm,
    // since opening a window builds its contents from scratch.
    seen.chest = chest;
    // Cleared after the loop, so that all open windows relying on the flag are rebuilt from the
    // same change before it is dropped.
    if (rebuilt && dirty) world.resource_mut<PlayerData>().dirty = false;
}

// Handles either a running drag or the start of one, not both in a run. While the pointer is
// outside the platform window nothing happens: the dragged window stays put, and a button released
// out there is noticed once the pointer is back inside.
void window_drag_system(ecs::World& world) {
    auto windows = world.query<const engine::platform::Window&>(ecs::With<engine::platform::PrimaryWindow>{});
    auto primary = windows.single();
    if (!primary) return;
    const auto& window = std::get<1>(*primary);
    const std::optional<glm::vec2> pointer = window.cursor_position();
    if (!pointer || pointer->x < 0 || pointer->y < 0 || pointer->x >= window.width() ||
        pointer->y >= window.height())
        return;

    const auto* buttons = world.get_resource<ButtonInput<MouseButton>>();
    const bool held = buttons && buttons->pressed(MouseButton::Left);
    auto& dragging = world.resource_mut<Dragging>();
    if (dragging.grab) {
        if (!held) {
            dragging.grab.reset();
            return;
        }
        const auto [root, offset] = *dragging.grab;
        const GameWindow* w = world.get<GameWindow>(root);
        auto node = world.get_mut<ui::Node>(root);
        // A window closed in mid-drag leaves nothing to move; the grab itself is dropped when the
        // button is released.
        if (!w || !node) return;
        // Subtracting the offset keeps the grabbed spot under the pointer. A window at (330, 96)
        // grabbed at (400, 110) has offset (70, 14), so a pointer at (500, 210) puts it at (430,
        // 196).
        const glm::vec2 place =
            clamp_place(*pointer - offset, spec(w->kind).width, {window.width(), window.height()});
        if (node->left != ui::px(place.x) || node->top != ui::px(place.y)) {
            node.mut().left = ui::px(place.x);
            node.mut().top = ui::px(place.y);
        }
        // Stored by kind, not by entity, so the place outlives the frame and open_place can use it
        // for the next one.
        world.resource_mut<WindowPositions>().places[w->kind] = place;
        return;
    }
    for (auto [e, handle, interaction] : world.query<const DragHandle&, const ui::Interaction&>()) {
        if (interaction != ui::Interaction::Pressed) continue;
        const ui::Node* node = world.get<ui::Node>(handle.root);
        // The handle's root may be gone or not be a window, and the offset is taken from its node,
        // so both are checked before the grab starts.
        if (!node || !world.has<GameWindow>(handle.root)) continue;
        // Only pixel values can be subtracted from the pointer; any other unit counts as 0. Frames
        // from spawn_window always start with pixels.
        const auto px_or_zero = [](ui::Val v) { return v.kind == ui::ValKind::Px ? v.value : 0.0f; };
        dragging.grab =
            Dragging::Grab{handle.root, *pointer - glm::vec2{px_or_zero(node->left), px_or_zero(node->top)}};
    }
}

// The filter on changed interactions makes one press count once, not on each frame the button is
// held. Kinds are gathered first so that the flags are opened for writing only after a real press.
void window_close_system(ecs::World& world) {
    std::vector<WindowKind> pressed;
    for (auto [e, interaction, button] :
         world.query<const ui::Interaction&, const WindowCloseButton&>(ecs::Changed<ui::Interaction>{}))
        if (interaction == ui::Interaction::Pressed) pressed.push_back(button.kind);
    if (pressed.empty()) return;
    HudFlags& flags = world.resource_mut<HudFlags>();
    for (WindowKind kind : pressed)
        close(flags, kind);
}

// Moves the open frames only and leaves WindowPositions as it is; open_place clamps stored places
// by itself. When the screen narrows to 1280, a 300 px window at left 1500 moves to 1250, where 28
// px of its bar remain visible.
void keep_windows_on_screen(ecs::World& world) {
    if (!world.resource_changed<ui::UiViewport>()) return;
    const glm::vec2 screen = screen_size(world);
    for (auto [e, w, node] : world.query<const GameWindow&, ui::Node&>()) {
        // The clamp calculates in pixels, so a node placed in another unit is passed over.
        if (node->left.kind != ui::ValKind::Px || node->top.kind != ui::ValKind::Px) continue;
        const glm::vec2 place = clamp_place({node->left.value, node->top.value}, spec(w.kind).width, screen);
        if (place != glm::vec2{node->left.value, node->top.value}) {
            node.mut().left = ui::px(place.x);
            node.mut().top = ui::px(place.y);
        }
    }
}

}  // namespace windows
}  // namespace client
