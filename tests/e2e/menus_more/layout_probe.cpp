// Prints where the settings, game-information and account screens put their controls, for the
// end-to-end run that clicks them in a real window: the same assembly, font and 1920 × 1080 layout,
// stepped headless; one line per control (tests/e2e/layout_probe.hpp).
// The game-information screen is listed once per tab ("Info:Mobs", ...); fields are named by their
// placeholder, account toggles "toggle:NAME"; the other menu screens on the way are listed by state.
#include <string>

#include <fmt/format.h>

#include "client/src/main.hpp"
#include "client/src/ui/screens/accounts.hpp"
#include "client/src/ui/screens/info.hpp"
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
    if (const auto* t = w.get<AcctGrantToggle>(e)) return "toggle:" + t->name;
    return probe::child_text(w, e);
}

}  // namespace

int main() {
    ecs::App app;
    // The default settings, as a fresh client reads them: the frame limit's text sets the row's width.
    probe::assemble_headless(app);
    auto& w = app.world();
    const auto enter = [&](AppState state) { probe::enter(app, state); };
    // The screens on the way, as the run sees them: account creation open, an administrator.
    auto& session = w.resource_mut<Session>();
    session.account_creation_open = true;
    session.is_admin = true;
    session.max_characters = 4;
    for (AppState state :
         {AppState::Intro, AppState::JoinServer, AppState::Login, AppState::Characters, AppState::Settings}) {
        enter(state);
        probe::print_controls(w, std::string(name(state)), label_of);
    }

    const char* tabs[] = {"Mobs", "Classes", "Buildings", "Models"};
    for (uint8_t tab = 0; tab < kInfoTabCount; ++tab) {
        w.resource_mut<InfoState>() = InfoState{.tab = tab};
        enter(AppState::Info);
        probe::print_controls(w, fmt::format("Info:{}", tabs[tab]), label_of);
        enter(AppState::Intro);
    }

    // The administrator and the account the run creates.
    auto& accounts = w.resource_mut<AdminAccounts>();
    accounts.accounts = {{"admin", true, 0}, {"clerk", false, 0}};
    accounts.rev = 1;
    enter(AppState::Accounts);
    probe::print_controls(w, "Accounts", label_of);
    return 0;
}
