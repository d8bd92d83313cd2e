// Prints where the menu screens put their controls, for the end-to-end run that clicks them in a real
// window: the same assembly, font and 1920 × 1080 layout, stepped headless. One line per control:
//   STATE<TAB>LABEL<TAB>X<TAB>Y     (centre, logical pixels from the window's top left)
// Fields are named by their placeholder, character rows "row0", "row1", ...
#include <cstdio>

#include <fmt/format.h>

#include "client/src/crashlog.hpp"
#include "client/src/main.hpp"
#include "client/src/ui/screens/characters.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace {
using namespace client;
namespace ecs = engine::ecs;
namespace ui = engine::ui;

std::string label_of(ecs::World& w, ecs::Entity e) {
    if (const auto* f = w.get<TextField>(e)) return f->placeholder;
    if (const auto* r = w.get<CharacterRow>(e)) return fmt::format("row{}", r->index);
    for (ecs::Entity c : w.children(e))
        if (const auto* t = w.get<ui::Text>(c)) return t->text;
    return {};
}

}  // namespace

int main() {
    ecs::App app;
    app.set_manual_time_step(1.0 / 60.0);
    Options options;
    options.frame_limit = 4000000000u;
    assemble(app, options,
             AppSetup{.asset_dir = find_asset_dir(crashlog::exe_dir()), .display = Display::None});
    app.update();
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
        for (auto [e, interaction, node] : w.query<const ui::Interaction&, const ui::ComputedNode&>()) {
            if (!node.displayed) continue;
            const glm::vec2 c = (node.rect.min + node.rect.max) * 0.5f;
            std::printf(
                "%s\n",
                fmt::format("{}\t{}\t{}\t{}", name(state), label_of(w, e), int(c.x), int(c.y)).c_str());
        }
    }
    return 0;
}
