// Prints where the HUD puts the developer panels' controls, for the end-to-end run that clicks them in a
// real window: the same assembly, font and 1920 × 1080 layout, stepped headless in the game state; one
// line per control or window (tests/e2e/layout_probe.hpp).
// Screens: "Admin:<tab>" with the admin and inventory windows open, "Tune" with the tuning and inventory
// windows open and an axe in the main hand. Nudges are named "<axis> -" and "<axis> +", bag slots
// "slot:N", windows "window:<title>", their title bars "title:<title>" and close buttons "close:<title>";
// other controls by their text.
#include <string>

#include <fmt/format.h>

#include "client/src/hud_state.hpp"
#include "client/src/main.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/hud/admin.hpp"
#include "client/src/ui/hud/inventory.hpp"
#include "client/src/ui/hud/tune.hpp"
#include "client/src/ui/hud/windows.hpp"
#include "client/src/ui/transform_axes.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"
#include "tests/e2e/layout_probe.hpp"

namespace {
using namespace client;
namespace ecs = engine::ecs;
namespace ui = engine::ui;

std::string nudge_label(uint8_t axis, float delta) {
    return fmt::format("{} {}", transform_axes::kAxes[axis].label, delta < 0 ? "-" : "+");
}

std::string label_of(ecs::World& w, ecs::Entity e) {
    if (const auto* n = w.get<GripNudge>(e)) return nudge_label(n->axis, n->delta);
    if (const auto* n = w.get<HeldNudge>(e)) return nudge_label(n->axis, n->delta);
    if (const auto* n = w.get<WornNudge>(e)) return nudge_label(n->axis, n->delta);
    if (const auto* s = w.get<InvSlot>(e)) return fmt::format("slot:{}", s->index);
    if (const auto* g = w.get<GameWindow>(e)) return fmt::format("window:{}", spec(g->kind).title);
    if (const auto* h = w.get<DragHandle>(e))
        if (const auto* g = w.get<GameWindow>(h->root)) return fmt::format("title:{}", spec(g->kind).title);
    if (const auto* x = w.get<WindowCloseButton>(e)) return fmt::format("close:{}", spec(x->kind).title);
    return probe::child_text(w, e);
}

}  // namespace

int main() {
    ecs::App app;
    probe::assemble_headless(app);
    auto& w = app.world();
    const auto steps = [&] {
        for (int i = 0; i < 4; ++i)
            app.update();
    };
    // The administrator of the run, in the game.
    w.resource_mut<Session>().is_admin = true;
    w.resource_mut<ecs::NextState<AppState>>().set(AppState::Game);
    steps();

    auto& flags = w.resource_mut<HudFlags>();
    flags.admin_open = true;
    flags.inventory_open = true;
    const char* tabs[] = {"Weapon", "Shield", "Dagger", "Cheat"};
    for (uint8_t tab = 0; tab < 4; ++tab) {
        w.resource_mut<AdminState>().tab = tab;
        steps();
        probe::print_controls(w, fmt::format("Admin:{}", tabs[tab]), label_of);
    }

    // The run closes the admin panel, equips the axe from the bag and opens the tuning panel.
    w.resource_mut<HudFlags>().admin_open = false;
    w.resource_mut<HudFlags>().tune_open = true;
    w.resource_mut<PlayerData>().equipment.emplace("MainHand", "Axe_01");
    w.resource_mut<PlayerData>().dirty = true;
    steps();
    probe::print_controls(w, "Tune", label_of);
    return 0;
}
