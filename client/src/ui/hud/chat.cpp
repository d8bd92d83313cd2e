/*
 * Keeps the HUD chat in step with its resources through four systems that find their nodes by
 * marker component. Lines flow from ChatLog into text children of the log node, and typed text
 * flows from the bar's TextField to the server; a sent line is not added to the log here.
 * HudFlags::chat_open is the shared switch: the input system sets it, while the scroll and scroll
 * bar systems read it. ChatPinned carries the follow-the-newest state from one run to the next.
 * The small pure functions hold the scroll arithmetic, in pixels.
 */
#include "client/src/ui/hud/chat.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/src/world/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/input.hpp"
#include "engine/text/utf8.hpp"
#include "engine/ui/components.hpp"

namespace client::chat {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace platform = engine::platform;

// Cuts by code points and only for display; the entry itself stays whole.
std::string line_text(const shared::proto::ChatEntry& entry) {
    return fmt::format("{}: {}", engine::text::utf8::shorten(entry.sender, kNamePoints),
                       engine::text::utf8::shorten(entry.text, kChatTextPoints));
}

// A view of 100 over content of 90 gives 0, not -10, so a short log stays at the top.
float scroll_max(float content, float view) {
    return std::max(0.0f, content - view);
}

// From y = 100 with max = 300, a wheel_y of 1 gives 52, -1 gives 148, and 3 would give -44 and is
// clamped to 0.
float scrolled(float y, float max, float wheel_y) {
    return std::min(max, std::max(0.0f, y - kWheelStep * wheel_y));
}

// The tolerance absorbs float rounding in the layout: with max = 300, 299.5 counts as the bottom
// and 299 does not.
bool at_bottom(float y, float max) {
    return y >= max - 0.5f;
}

// With track 200, view 100, content 400 and scroll 150, the height is 50, the fraction 150 / 300 =
// 0.5 and the top (200 - 50) * 0.5 = 75. The caller must keep content above view, since both
// divisions depend on it.
Thumb thumb(float track, float view, float content, float scroll) {
    // A track shorter than the least thumb gets a thumb as tall as itself.
    const float height = std::min(track, std::max(16.0f, track * view / content));
    const float fraction = std::min(1.0f, std::max(0.0f, scroll / (content - view)));
    return {height, (track - height) * fraction};
}

namespace {

const ui::Color kLineColor = ui::Color::srgba(0.95f, 0.95f, 0.95f, 0.9f);

// Pressed counts too, so holding the button down over the box does not end the hover. A missing
// box or Interaction reads as not hovered.
bool hovered_or_pressed(ecs::World& world, std::optional<ecs::Entity> box) {
    if (!box) return false;
    const auto* state = world.get<ui::Interaction>(*box);
    return state && *state != ui::Interaction::None;
}

}  // namespace

// Rebuilds all lines instead of appending, so the nodes cannot drift from the resource. The
// per-system flag lets the first run through even when nothing is reported as changed.
void update_chat_log(ecs::World& world) {
    bool& ran = world.local<bool>();
    // A log node built after the last change (a new game) needs its lines too.
    const bool new_node = !world.query<const ChatLogText&>(ecs::Added<ChatLogText>{}).empty();
    if (ran && !world.resource_changed<ChatLog>() && !new_node) return;
    // Set before the log node is looked up: if there is no node yet, the Added query above
    // triggers the fill once one appears.
    ran = true;
    const auto log = build::node<ChatLogText>(world);
    if (!log) return;
    auto& cmd = world.commands();
    for (auto [e, line] : world.query<const ChatLine&>())
        cmd.despawn(e);
    const auto& entries = world.resource<ChatLog>().entries;
    // 130 entries give first = 30, so entries 30 to 129 are shown. The comparison keeps the
    // unsigned subtraction from wrapping when there are fewer than kShownLines.
    const size_t first = entries.size() > kShownLines ? entries.size() - kShownLines : 0;
    for (size_t i = first; i < entries.size(); ++i)
        cmd.entity(*log).spawn_child(
            ChatLine{}, ui::Node{},
            ui::Text{.text = line_text(entries[i]), .font_size = 13.0f, .color = kLineColor});
}

// Collects the frame's key presses into two flags, so several Enters in one frame act as one. With
// both keys in one frame Enter goes first: the line is sent, then Escape closes the bar.
void chat_input_system(ecs::World& world) {
    bool enter = false;
    bool escape = false;
    const bool was_open = world.resource<HudFlags>().chat_open;
    for (const platform::KeyboardInput& key : world.read_messages<platform::KeyboardInput>()) {
        if (key.state != platform::ButtonState::Pressed) continue;
        if (key.logical_key.is(platform::NamedKey::Enter)) enter = true;
        if (key.logical_key.is(platform::NamedKey::Escape)) escape = true;
    }
    if (!was_open) {
        // The opening Enter only opens.
        if (enter) world.resource_mut<HudFlags>().chat_open = true;
        // Left set, this Enter would reach the open branch below with an empty field and close the
        // bar at once.
        enter = false;
        escape = false;
    }

    // The open flag may already be set when the bar is missing; a later run then applies it to the
    // bar.
    const auto bar = build::node<ChatBar>(world);
    if (!bar) return;
    auto field = world.get_mut<TextField>(*bar);
    if (!field) return;

    // Runs on each frame while the chat is open, so display, focus and keyboard capture are
    // restored if something else changed them. Each is compared first and written only on a
    // difference.
    if (world.resource<HudFlags>().chat_open) {
        if (auto node = world.get_mut<ui::Node>(*bar); node && node->display != ui::Display::Flex)
            node.mut().display = ui::Display::Flex;
        if (world.resource<TextFocus>().entity != *bar) world.resource_mut<TextFocus>().entity = *bar;
        if (!world.resource<KeyboardCaptured>().value) world.resource_mut<KeyboardCaptured>().value = true;
        if (enter) {
            std::string line = std::move(field.mut().text);
            // A moved-from string has unspecified content, so the clear is what guarantees an
            // empty field.
            field.mut().text.clear();
            if (!line.empty())
                world.resource_mut<NetClient>().send(shared::proto::ClientMessage::Chat{std::move(line)});
            else
                world.resource_mut<HudFlags>().chat_open = false;
        }
        if (escape) {
            // Escape throws the unsent draft away, so the bar opens empty next time.
            if (!field->text.empty()) field.mut().text.clear();
            world.resource_mut<HudFlags>().chat_open = false;
        }
        if (!world.resource<HudFlags>().chat_open) {
            if (auto node = world.get_mut<ui::Node>(*bar)) node.mut().display = ui::Display::None;
            world.resource_mut<KeyboardCaptured>().value = false;
            // A hidden bar keeps no focus, so movement keys are not typed into it.
            if (world.resource<TextFocus>().entity == *bar) world.resource_mut<TextFocus>().entity.reset();
        }
    }

    // The underscore stands in for a cursor: "hi" is shown as "hi_". It is never part of the text
    // that gets sent.
    const std::string shown = field->text.empty() ? std::string(kPlaceholder) : field->text + "_";
    build::set_text<ChatInputText>(world, shown);
}

void chat_scroll_system(ecs::World& world) {
    std::vector<float> wheel;
    for (const platform::MouseWheel& m : world.read_messages<platform::MouseWheel>())
        wheel.push_back(m.y);
    const auto log = build::node<ChatLogText>(world);
    if (!log) return;
    const auto* computed = world.get<ui::ComputedNode>(*log);
    auto scroll = world.get_mut<ui::ScrollPosition>(*log);
    if (!scroll) return;
    // Without a computed layout both sizes are 0, which makes max 0 as well.
    const float view = computed ? computed->size().y : 0.0f;
    const float content = computed ? computed->content_size.y : 0.0f;
    const float max = scroll_max(content, view);
    const bool open = world.resource<HudFlags>().chat_open;
    float y = scroll->offset.y;
    bool pinned = world.resource<ChatPinned>().value;
    if (open && hovered_or_pressed(world, build::node<ChatBox>(world))) {
        // Steps are clamped one by one: with max = 100 and y = 90, steps -1 and +1 go to 100 and
        // then 52, while their sum would leave 90.
        for (float step : wheel)
            y = scrolled(y, max, step);
        pinned = at_bottom(y, max);
    }
    // When new lines raise max, a pinned view moves along with it; an unpinned one keeps its
    // offset.
    if (pinned) y = max;
    // Closing the chat pins it again after y is settled, so the jump to the newest line comes with
    // the next run.
    if (!open) pinned = true;
    if (world.resource<ChatPinned>().value != pinned) world.resource_mut<ChatPinned>().value = pinned;
    if (y != scroll->offset.y) scroll.mut().offset.y = y;
}

void chat_scrollbar_system(ecs::World& world) {
    const auto log = build::node<ChatLogText>(world);
    const auto track = build::node<ChatScrollTrack>(world);
    const auto thumb_node = build::node<ChatScrollThumb>(world);
    if (!log || !track || !thumb_node) return;
    const bool hovered = hovered_or_pressed(world, build::node<ChatBox>(world));
    const auto* computed = world.get<ui::ComputedNode>(*log);
    const float view = computed ? computed->size().y : 0.0f;
    const float content = computed ? computed->content_size.y : 0.0f;
    // The one pixel margin hides the bar for rounding differences and keeps the divisor in thumb()
    // above zero.
    const bool shown = hovered && world.resource<HudFlags>().chat_open && content - view > 1.0f;
    auto track_node = world.get_mut<ui::Node>(*track);
    if (!track_node) return;
    const ui::Display display = shown ? ui::Display::Flex : ui::Display::None;
    if (track_node->display != display) track_node.mut().display = display;
    if (!shown) return;
    const auto* track_computed = world.get<ui::ComputedNode>(*track);
    const auto* scroll = world.get<ui::ScrollPosition>(*log);
    const Thumb t = thumb(track_computed ? track_computed->size().y : 0.0f, view, content,
                          scroll ? scroll->offset.y : 0.0f);
    if (auto node = world.get_mut<ui::Node>(*thumb_node)) {
        // Edits a copy so that height and top are compared and written together, and only if one
        // of them differs.
        ui::Node next = *node;
        next.height = ui::px(t.height);
        next.top = ui::px(t.top);
        node.set_if_neq(next);
    }
}

}  // namespace client::chat
