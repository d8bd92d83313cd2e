// Prints where the menu screens put their controls, for the end-to-end run that clicks them in a real
// window: the same assembly, font and 1920 × 1080 layout, stepped headless; one line per control
// (tests/e2e/layout_probe.hpp), the screen named by its state.
// Fields are named by their placeholder, character rows "row0", "row1", ...
#include <fmt/format.h>

#include "client/src/main.hpp"
#include "client/src/ui/screens/characters.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"
#include "tests/e2e/layout_probe.hpp"

namespace {
using namespace client;
namespace ecs = engine::ecs;
namespace ui = engine::ui;

std::string label_of(ecs::World& w, ecs::Entity e) {
    if (const auto* f = w.get<TextField>(e)) return f->placeholder;
    if (const auto* r = w.get<CharacterRow>(e)) return fmt::format("row{}", r->index);
    return probe::child_text(w, e);
}

}  // namespace

int main() {
    ecs::App app;
    Options options;
    options.frame_limit = 4000000000u;
    probe::assemble_headless(app, options);
    auto& w = app.world();
    // A session as the run will see it: account creation open, a few characters on four slots, and an
    // administrator (the first account on a fresh test server is one), so "Accounts" is in the row.
    auto& s = w.resource_mut<Session>();
    s.account_creation_open = true;
    s.is_admin = true;
    s.max_characters = 4;
    for (const char* n : {"Aria", "Bran", "Cole"})
        s.characters.push_back({n, "Warrior", 1, {}});
    s.characters_rev = 1;
    for (AppState state : {AppState::Intro, AppState::JoinServer, AppState::Login, AppState::Characters,
                           AppState::CreateCharacter}) {
        w.resource_mut<ecs::NextState<AppState>>().set(state);
        for (int i = 0; i < 3; ++i)
            app.update();
        probe::print_controls(w, name(state), label_of);
    }
    return 0;
}
