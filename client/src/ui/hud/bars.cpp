/*
 * Turns the current gather action into a bar width and a label. The system reads the action from
 * GatherProgress, works out its fraction from the steady clock, and passes that one fraction to
 * both fill and text so they agree.
 */
#include "client/src/ui/hud/bars.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace client::setup {
namespace ecs = engine::ecs;
namespace ui = engine::ui;

// The early return keeps a division by zero and NaN out of the layout. Otherwise the ratio is
// clamped: 1.5 s of 3 s gives 0.5, 4 s gives 1, and a negative time gives 0.
float gather_fraction(float elapsed, float duration) {
    if (!std::isfinite(duration) || duration <= 0.0f || std::isnan(elapsed)) return 1.0f;
    return std::min(1.0f, std::max(0.0f, elapsed / duration));
}

std::string_view gather_verb(std::optional<shared::map::PropKind> prop) {
    if (!prop) return "Gathering";
    return *prop == shared::map::PropKind::Tree ? "Chopping" : "Mining";
}

std::string gather_label(std::string_view verb, float fraction) {
    // The percentage is rounded, so 0.996 already reads 100% just before the bar is full.
    return fmt::format("{}\u2026 {:.0f}%", verb, fraction * 100.0f);
}

void gather_bar_system(ecs::World& world) {
    const auto& action = world.resource<GatherProgress>().current;
    if (!action) {
        build::set_shown<GatherBar>(world, false);
        return;
    }
    const float elapsed =
        std::chrono::duration<float>(std::chrono::steady_clock::now() - action->started).count();
    const float fraction = gather_fraction(elapsed, action->duration_secs);
    const std::string label =
        gather_label(gather_verb(shared::map::prop_at(action->tx, action->ty)), fraction);
    build::set_shown<GatherBar>(world, true);
    // Entities are collected first, so the nodes are modified only after the query has finished.
    std::vector<ecs::Entity> fills;
    for (auto [e, m] : world.query<const GatherBarFill&>())
        fills.push_back(e);
    for (ecs::Entity e : fills)
        if (auto node = world.get_mut<ui::Node>(e); node && !(node->width == ui::percent(fraction * 100.0f)))
            node.mut().width = ui::percent(fraction * 100.0f);
    build::set_text<GatherBarLabel>(world, label);
    build::set_shown<GatherBarLabel>(world, true);
}

}  // namespace client::setup
