// Prints where the model browser puts its controls, for the end-to-end run that clicks them in a real
// window (layout_probe.hpp). Screens: "Intro", "Mobs" (the information screen as it first opens),
// "Models" (its "Models" tab). Labels: "row:PATH", "view", "nudge:AXIS:-" or "nudge:AXIS:+",
// "copy:KIND", fields by their placeholder, the other buttons by their text.
#include "tests/e2e/layout_probe.hpp"
#include "client/src/ui/screens/info.hpp"
#include "client/src/ui/screens/model_browser.hpp"
#include "client/src/ui/widgets.hpp"

namespace {
using namespace client;
namespace ecs = engine::ecs;

std::string label_of(ecs::World& w, ecs::Entity e) {
    if (const auto* entry = w.get<InfoEntryButton>(e))
        if (const auto* m = std::get_if<InfoPick::Model>(&entry->pick.pick))
            return "row:" + w.resource<ModelBrowser>().entries.at(m->index).path;
    if (w.has<ModelViewImage>(e)) return "view";
    if (const auto* n = w.get<ModelNudge>(e))
        return fmt::format("nudge:{}:{}", n->axis, n->delta < 0 ? '-' : '+');
    if (const auto* c = w.get<ModelCopy>(e)) return fmt::format("copy:{}", c->kind);
    if (const auto* f = w.get<TextField>(e)) return f->placeholder;
    return probe::child_text(w, e);
}

}  // namespace

int main() {
    ecs::App app;
    probe::assemble_headless(app);
    auto& w = app.world();
    const auto enter = [&](AppState state) { probe::enter(app, state); };
    enter(AppState::Intro);
    probe::print_controls(w, "Intro", label_of);
    enter(AppState::Info);
    probe::print_controls(w, "Mobs", label_of);
    enter(AppState::Intro);
    w.resource_mut<InfoState>() = InfoState{.tab = kModelsTab};
    enter(AppState::Info);
    probe::print_controls(w, "Models", label_of);
    return 0;
}
