// Prints where the settings, game-information and account screens put their controls, for the
// end-to-end run that clicks them in a real window: the same assembly, font and 1920 × 1080 layout,
// stepped headless. One line per control:
//   SCREEN<TAB>LABEL<TAB>X<TAB>Y     (centre, logical pixels from the window's top left)
// The game-information screen is listed once per tab ("Info:Mobs", ...); fields are named by their
// placeholder, account toggles "toggle:NAME"; the other menu screens on the way are listed by state.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "client/src/crashlog.hpp"
#include "client/src/main.hpp"
#include "client/src/ui/screens/accounts.hpp"
#include "client/src/ui/screens/info.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace {
using namespace client;
namespace ecs = engine::ecs;
namespace ui = engine::ui;

std::string label_of(ecs::World& w, ecs::Entity e) {
    if (const auto* f = w.get<TextField>(e)) return f->placeholder;
    if (const auto* t = w.get<AcctGrantToggle>(e)) return "toggle:" + t->name;
    for (ecs::Entity c : w.children(e))
        if (const auto* t = w.get<ui::Text>(c)) return t->text;
    return {};
}

void print(ecs::World& w, const std::string& screen) {
    for (auto [e, interaction, node] : w.query<const ui::Interaction&, const ui::ComputedNode&>()) {
        if (!node.displayed) continue;
        const glm::vec2 c = (node.rect.min + node.rect.max) * 0.5f;
        std::printf("%s\n",
                    fmt::format("{}\t{}\t{}\t{}", screen, label_of(w, e), int(c.x), int(c.y)).c_str());
    }
}

}  // namespace

int main() {
    ecs::App app;
    app.set_manual_time_step(1.0 / 60.0);
    // The default settings, as a fresh client reads them: the frame limit's text sets the row's width.
    assemble(app, Options{},
             AppSetup{.asset_dir = find_asset_dir(crashlog::exe_dir()), .display = Display::None});
    app.update();
    auto& w = app.world();
    const auto enter = [&](AppState state) {
        w.resource_mut<ecs::NextState<AppState>>().set(state);
        for (int i = 0; i < 3; ++i)
            app.update();
    };
    // The screens on the way, as the run sees them: account creation open, an administrator.
    auto& session = w.resource_mut<Session>();
    session.account_creation_open = true;
    session.is_admin = true;
    session.max_characters = 4;
    for (AppState state :
         {AppState::Intro, AppState::JoinServer, AppState::Login, AppState::Characters, AppState::Settings}) {
        enter(state);
        print(w, std::string(name(state)));
    }

    const char* tabs[] = {"Mobs", "Classes", "Buildings", "Models"};
    for (uint8_t tab = 0; tab < kInfoTabCount; ++tab) {
        w.resource_mut<InfoState>() = InfoState{.tab = tab};
        enter(AppState::Info);
        print(w, fmt::format("Info:{}", tabs[tab]));
        enter(AppState::Intro);
    }

    // The administrator and the account the run creates.
    auto& accounts = w.resource_mut<AdminAccounts>();
    accounts.accounts = {{"admin", true, 0}, {"clerk", false, 0}};
    accounts.rev = 1;
    enter(AppState::Accounts);
    print(w, "Accounts");
    return 0;
}
