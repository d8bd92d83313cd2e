/*
 * Fills the player plate, the target plate and the frame-rate text from the latest world snapshot
 * and the frame time. Small pure functions turn raw numbers into percentages and strings; the
 * three update functions look up the marked UI nodes and write those results into them. Text,
 * width and display are compared before writing, so an unchanged value leaves its node untouched.
 * A target is stored as a kind and a text id, and is looked up afresh on every update.
 */
#include "client/src/ui/hud/plates.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/input.hpp"
#include "engine/text/numbers.hpp"
#include "engine/text/utf8.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/map.hpp"

namespace client::plates {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace proto = shared::proto;

namespace {

float clamp_percent(double p) {
    // Tested first because std::clamp would hand a NaN straight through.
    if (std::isnan(p)) return 0.0f;
    return float(std::clamp(p, 0.0, 100.0));
}

// The text of the only node with marker M, written when it differs.
template <class M>
void set_only_text(ecs::World& world, std::string_view want) {
    const auto e = build::node<M>(world);
    if (!e) return;
    if (auto text = world.get_mut<ui::Text>(*e); text && text->text != want)
        text.mut().text = std::string(want);
}

void set_display(ecs::World& world, ecs::Entity e, bool shown) {
    const ui::Display want = shown ? ui::Display::Flex : ui::Display::None;
    if (auto node = world.get_mut<ui::Node>(e); node && node->display != want) node.mut().display = want;
}

void set_width(ecs::World& world, ecs::Entity e, float percent) {
    if (auto node = world.get_mut<ui::Node>(e); node && !(node->width == ui::percent(percent)))
        node.mut().width = ui::percent(percent);
}

template <class M>
void set_all_widths(ecs::World& world, float percent) {
    // The entities are gathered before any width is written, so no node is changed while the query
    // is still running.
    std::vector<ecs::Entity> nodes;
    for (auto [e, m] : world.query<const M&>())
        nodes.push_back(e);
    for (ecs::Entity e : nodes)
        set_width(world, e, percent);
}

template <class M>
void set_all_shown(ecs::World& world, bool shown) {
    build::set_shown<M>(world, shown);
}

// Wall-clock seconds since the Unix epoch, the scale on which food_buff_end is compared.
double unix_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The first frame gives an instant estimate so that the display does not start at zero; after that
// the figures change only once at least two seconds have gathered. 120 frames in 2.0 s give 60 fps
// and 16.67 ms. The lower bound on dt prevents a division by zero.
void FpsAccum::add(float dt) {
    acc_secs += dt;
    ++frames;
    if (!primed) {
        fps = 1.0f / std::max(dt, 0.000001f);
        frame_ms = dt * 1000.0f;
        primed = true;
    }
    if (acc_secs >= 2.0f) {
        fps = float(frames) / acc_secs;
        frame_ms = 1000.0f * acc_secs / float(frames);
        acc_secs = 0;
        frames = 0;
    }
}

// Only the name is shortened, so a long one cannot push the level out of the text.
std::string name_level(const std::string& name, uint32_t level) {
    return fmt::format("{} [{}]", engine::text::utf8::shorten(name, kNamePoints), level);
}

// 30 of 120 gives 25. Health above the maximum shows as a full bar and negative health as an empty
// one.
float health_percent(int32_t health, int32_t max) {
    if (max <= 0) return 0.0f;
    return clamp_percent(100.0 * double(health) / double(max));
}

int32_t xp_needed(uint32_t level) {
    // level × (level + 1) × 100 / 2 in signed 32-bit: the products wrap, so they are taken unsigned.
    const uint32_t product = level * (level + 1u) * 100u;
    // Level 1 needs 100 and level 10 needs 5500. The cast comes before the halving, so a product
    // past the signed range turns negative, first at level 4634; xp_percent has to expect that.
    return int32_t(product) / 2;
}

float xp_percent(uint32_t level, int32_t xp) {
    const int32_t need = xp_needed(level);
    // Covers level 0, which needs nothing, and the negative results of wrapped products: both show
    // a full bar.
    if (need <= 0) return 100.0f;
    return clamp_percent(100.0 * double(xp) / double(need));
}

int32_t ceil_seconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    const double c = std::ceil(seconds);
    // Limits are checked before the cast, since converting a double outside the int32 range is
    // undefined behaviour.
    if (c >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (c <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(c);
}

std::string buff_text(double remaining) {
    // Written as a negation so that NaN also gives the empty text. Rounding up turns 4.2 into "5s"
    // and 0.2 into "1s", so a running buff does not read "0s".
    if (!(remaining > 0.0)) return {};
    return fmt::format("{}s", ceil_seconds(remaining));
}

std::string fps_text(uint8_t mode, float fps, float frame_ms) {
    if (mode == 1) return fmt::format("{:.0f} fps", fps);
    if (mode == 2) return fmt::format("{:.0f} fps | {:.2f} ms", fps, frame_ms);
    return {};
}

// Gives no view when the id does not parse or its subject has left the snapshot, and
// update_target_plate then hides the plate. Players and NPCs are keyed by the text itself, mobs
// and corpses by the number in it.
std::optional<TargetView> resolve_target(const proto::WorldSnapshot& snapshot, const CurrentTarget& target) {
    using proto::TargetType;
    switch (target.kind) {
        case TargetType::Player: {
            const auto it = snapshot.characters.find(target.id);
            if (it == snapshot.characters.end()) return std::nullopt;
            return TargetView{name_level(it->second.name, it->second.level), it->second.health,
                              it->second.max_health, true};
        }
        case TargetType::Mob: {
            const auto id = engine::text::parse_u32(target.id);
            if (!id) return std::nullopt;
            const auto it = snapshot.mobs.find(*id);
            if (it == snapshot.mobs.end()) return std::nullopt;
            return TargetView{engine::text::utf8::shorten(it->second.name, kNamePoints), it->second.health,
                              it->second.max_health, true};
        }
        case TargetType::Npc: {
            const auto it = snapshot.npcs.find(target.id);
            if (it == snapshot.npcs.end()) return std::nullopt;
            // The snapshot's health is not used for an NPC: 1 of 1 draws a full bar.
            return TargetView{engine::text::utf8::shorten(it->second.name, kNamePoints), 1, 1, true};
        }
        case TargetType::Node: {
            // A node's id is its tile, as in "12,7" for x 12 and y 7. It is checked against the
            // map, not the snapshot, and has no health bar.
            const size_t comma = target.id.find(',');
            if (comma == std::string::npos) return std::nullopt;
            const auto x = engine::text::parse_i32(std::string_view(target.id).substr(0, comma));
            const auto y = engine::text::parse_i32(std::string_view(target.id).substr(comma + 1));
            if (!x || !y) return std::nullopt;
            const auto prop = shared::map::prop_at(*x, *y);
            if (!prop) return std::nullopt;
            return TargetView{*prop == shared::map::PropKind::Tree ? "Tree" : "Boulder", 1, 1, false};
        }
        case TargetType::Corpse: {
            const auto id = engine::text::parse_u32(target.id);
            if (!id) return std::nullopt;
            const auto it = snapshot.corpses.find(*id);
            if (it == snapshot.corpses.end()) return std::nullopt;
            return TargetView{engine::text::utf8::shorten(it->second.name, kNamePoints), 1, 1, false};
        }
        case TargetType::None:
            break;
    }
    return std::nullopt;
}

void update_player_plate(ecs::World& world) {
    const auto& state = world.resource<WorldState>();
    if (!state.received) return;
    const auto it = state.snapshot.characters.find(world.resource<Session>().char_key());
    // Until the own character is in the snapshot, the plate keeps what it last showed.
    if (it == state.snapshot.characters.end()) return;
    const proto::CharacterSnapshot& me = it->second;

    set_only_text<PlayerPlateText>(world, name_level(me.name, me.level));
    // No buff counts as 0 seconds left. The text and the bread icon both use this one value, so
    // they appear and vanish together.
    const double remaining = me.food_buff_end ? *me.food_buff_end - unix_now() : 0.0;
    set_only_text<PlayerBuffText>(world, buff_text(remaining));
    set_all_widths<PlayerHpBar>(world, health_percent(me.health, me.max_health));
    set_all_widths<PlayerXpBar>(world, xp_percent(me.level, me.xp));
    set_all_shown<BuffIconBread>(world, remaining > 0.0);
    set_all_shown<BuffIconCampfire>(world, me.near_campfire);
}

void update_target_plate(ecs::World& world) {
    const auto plate = build::node<TargetPlate>(world);
    if (!plate) return;
    const auto& target = world.resource<CurrentTarget>();
    const auto view = resolve_target(world.resource<WorldState>().snapshot, target);
    if (!view) {
        set_display(world, *plate, false);
        return;
    }
    set_display(world, *plate, true);
    set_only_text<TargetPlateText>(world, view->text);
    // Hiding the background is what removes the bar for nodes and corpses; the bar's width is
    // still set to 100 then.
    if (const auto bg = build::node<TargetHpBarBg>(world)) set_display(world, *bg, view->health_bar);
    if (const auto bar = build::node<TargetHpBar>(world))
        set_width(world, *bar, health_percent(view->health, view->max));
}

void fps_overlay(ecs::World& world) {
    namespace platform = engine::platform;
    const auto* keys = world.get_resource<platform::ButtonInput<platform::Key>>();
    if (keys && keys->just_pressed(platform::Key::F1)) {
        auto& mode = world.resource_mut<FpsMode>().value;
        // F1 steps through 0 (no text), 1 (fps) and 2 (fps and milliseconds), then back to 0.
        mode = uint8_t((mode + 1) % 3);
    }
    const auto text = build::node<FpsText>(world);
    if (!text) return;
    FpsAccum& acc = world.local<FpsAccum>();
    // Counted in every mode, hidden included, so the figures are already current when F1 turns the
    // text on.
    acc.add(world.resource<ecs::Time>().delta_secs());
    const std::string want = fps_text(world.resource<FpsMode>().value, acc.fps, acc.frame_ms);
    if (want == acc.last_text) return;
    if (auto t = world.get_mut<ui::Text>(*text)) t.mut().text = want;
    acc.last_text = want;
}

}  // namespace client::plates
