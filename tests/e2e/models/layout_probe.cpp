// Prints where the model browser puts its controls, for the end-to-end run that clicks them in a real
// window: the same assembly, asset folder, font and 1920 × 1080 layout, stepped headless. One line per
// control:
//   SCREEN<TAB>NAME<TAB>X<TAB>Y     (centre, logical pixels from the window's top left)
// Screens: "Intro", "Mobs" (the information screen as it first opens), "Models" (its "Models" tab).
// Names: "row:PATH", "view", "list", "nudge:AXIS:-" or "nudge:AXIS:+", "copy:KIND", fields by their
// placeholder, the other buttons by their text.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "client/src/crashlog.hpp"
#include "client/src/main.hpp"
#include "client/src/ui/screens/info.hpp"
#include "client/src/ui/screens/model_browser.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace {
using namespace client;
namespace ecs = engine::ecs;
namespace ui = engine::ui;

std::string name_of(ecs::World& w, ecs::Entity e) {
    if (const auto* entry = w.get<InfoEntryButton>(e)) {
        if (const auto* m = std::get_if<InfoPick::Model>(&entry->pick.pick))
            return "row:" + w.resource<ModelBrowser>().entries.at(m->index).path;
    }
    if (w.has<ModelViewImage>(e)) return "view";
    if (w.has<ModelListScroll>(e)) return "list";
    if (const auto* n = w.get<ModelNudge>(e))
        return fmt::format("nudge:{}:{}", n->axis, n->delta < 0 ? '-' : '+');
    if (const auto* c = w.get<ModelCopy>(e)) return fmt::format("copy:{}", c->kind);
    if (const auto* f = w.get<TextField>(e)) return f->placeholder;
    for (ecs::Entity c : w.children(e))
        if (const auto* t = w.get<ui::Text>(c)) return t->text;
    return {};
}

void print(ecs::World& w, const char* screen) {
    for (auto [e, node] : w.query<const ui::ComputedNode&>()) {
        if (!node.displayed) continue;
        if (!w.has<ui::Interaction>(e) && !w.has<ModelListScroll>(e)) continue;
        const glm::vec2 c = (node.rect.min + node.rect.max) * 0.5f;
        std::printf("%s\n", fmt::format("{}\t{}\t{}\t{}", screen, name_of(w, e), int(c.x), int(c.y)).c_str());
    }
}

}  // namespace

int main() {
    ecs::App app;
    app.set_manual_time_step(1.0 / 60.0);
    assemble(app, Options{},
             AppSetup{.asset_dir = find_asset_dir(crashlog::exe_dir()), .display = Display::None});
    app.update();
    auto& w = app.world();
    const auto enter = [&](AppState state) {
        w.resource_mut<ecs::NextState<AppState>>().set(state);
        for (int i = 0; i < 3; ++i)
            app.update();
    };
    enter(AppState::Intro);
    print(w, "Intro");
    enter(AppState::Info);
    print(w, "Mobs");
    enter(AppState::Intro);
    w.resource_mut<InfoState>() = InfoState{.tab = kModelsTab};
    enter(AppState::Info);
    print(w, "Models");
    return 0;
}
