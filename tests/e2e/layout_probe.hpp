#pragma once
// The layout probes beside the end-to-end scripts: the client assembled headless, and their output, one
// line per shown control (a node with an interaction state)
//   SCREEN<TAB>LABEL<TAB>X<TAB>Y<TAB>W<TAB>H
// centre and size in logical pixels from the window's top left; the label is what the script names it by.
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "client/src/crashlog.hpp"
#include "client/src/main.hpp"
#include "client/src/state.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace probe {

// The client's assembly with the asset folder (and font) beside the probe, no display, 60 frames a
// second, stepped once.
inline void assemble_headless(engine::ecs::App& app, const client::Options& options = {}) {
    app.set_manual_time_step(1.0 / 60.0);
    client::assemble(app, options,
                     client::AppSetup{.asset_dir = client::find_asset_dir(client::crashlog::exe_dir()),
                                      .display = client::Display::None});
    app.update();
}

// Moves to a screen and steps until its layout has settled.
inline void enter(engine::ecs::App& app, client::AppState state) {
    app.world().resource_mut<engine::ecs::NextState<client::AppState>>().set(state);
    for (int i = 0; i < 3; ++i)
        app.update();
}

// The first text among a node's children: a button's label.
inline std::string child_text(engine::ecs::World& w, engine::ecs::Entity e) {
    for (engine::ecs::Entity c : w.children(e))
        if (const auto* t = w.get<engine::ui::Text>(c)) return t->text;
    return {};
}

template <class Label>
void print_controls(engine::ecs::World& w, std::string_view screen, Label&& label_of) {
    for (auto [e, interaction, node] :
         w.query<const engine::ui::Interaction&, const engine::ui::ComputedNode&>()) {
        if (!node.displayed) continue;
        const glm::vec2 c = (node.rect.min + node.rect.max) * 0.5f;
        const glm::vec2 size = node.rect.max - node.rect.min;
        std::printf("%s\n", fmt::format("{}\t{}\t{}\t{}\t{}\t{}", screen, label_of(w, e), int(c.x), int(c.y),
                                        int(size.x), int(size.y))
                                .c_str());
    }
}

}  // namespace probe
