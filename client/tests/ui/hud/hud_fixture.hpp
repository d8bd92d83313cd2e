#pragma once
// The client's headless app in the game with a 1280 × 720 primary window, connected to a scripted peer:
// the HUD driven with the pointer and the keyboard as a player drives it.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/src/state.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "engine/platform/input.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/ui/components.hpp"

namespace client::test {

class HudFixture : public AppFixture {
protected:
    void SetUp() override {
        clear_dev_env();
        build_without_models();
        engine::platform::Window w;
        w.resolution = {1280.0f, 720.0f, 1.0f};
        window_ = world().spawn(w, engine::platform::PrimaryWindow{});
        auto& s = res<Session>();
        s.account = "Ann";
        s.character = "Hero";
        connect();
        go_to(AppState::Game);
        step();  // the HUD's nodes are laid out
    }

    // The own character (key "ann:hero") at `own`, with whatever else the test adds to `snap`.
    void show(shared::proto::WorldSnapshot snap, glm::vec2 own = {162.5f, 502.5f}) {
        shared::proto::CharacterSnapshot c;
        c.key = "ann:hero";
        c.position = {own.x, own.y};
        snap.characters["ann:hero"] = c;
        auto& ws = res<WorldState>();
        ws.snapshot = std::move(snap);
        ws.received = true;
        ++ws.rev;
        step(40);  // entities appear and glide to their places
    }

    template <class M>
    std::vector<engine::ecs::Entity> all() {
        std::vector<engine::ecs::Entity> out;
        for (auto [e, m] : world().query<const M&>())
            out.push_back(e);
        return out;
    }
    // The first node whose M satisfies `pred`; a failure when there is none.
    template <class M, class P>
    engine::ecs::Entity find(P pred) {
        for (auto [e, m] : world().query<const M&>())
            if (pred(m)) return e;
        ADD_FAILURE() << "no such node";
        return {};
    }
    template <class M>
    engine::ecs::Entity one() {
        auto v = all<M>();
        EXPECT_EQ(v.size(), 1u) << "nodes with the marker";
        return v.empty() ? engine::ecs::Entity{} : v.front();
    }
    // Whether the node is laid out and drawn (itself and every ancestor shown).
    bool shown(engine::ecs::Entity e) {
        const auto* n = world().get<engine::ui::ComputedNode>(e);
        return n && n->displayed;
    }
    engine::ui::Rect rect(engine::ecs::Entity e) { return world().get<engine::ui::ComputedNode>(e)->rect; }

    void point_at(glm::vec2 p) { world().get_mut<engine::platform::Window>(window_).mut().cursor = p; }
    void point_at(engine::ecs::Entity e) {
        const auto r = rect(e);
        point_at((r.min + r.max) * 0.5f);
    }
    void mouse(bool down, engine::platform::MouseButton b = engine::platform::MouseButton::Left) {
        world().write_message(engine::platform::MouseButtonInput{
            b, down ? engine::platform::ButtonState::Pressed : engine::platform::ButtonState::Released});
        step();
    }
    // Press (one frame), release (one frame), one more frame for the reconcilers and the layout.
    void click(engine::ecs::Entity e) {
        point_at(e);
        step();
        mouse(true);
        mouse(false);
        step();
    }
    void key(engine::platform::Key k, bool down) {
        world().write_message(engine::platform::KeyboardInput{
            k,
            {},
            down ? engine::platform::ButtonState::Pressed : engine::platform::ButtonState::Released,
            std::nullopt,
            false});
        step();
    }
    void tap(engine::platform::Key k) {
        key(k, true);
        key(k, false);
        step();
    }
    const HudFlags& flags() { return world().resource<HudFlags>(); }

    // What the client sent; waits briefly, so an empty result means nothing was sent.
    std::vector<shared::proto::ClientMessage> sent(
        std::chrono::milliseconds wait = std::chrono::milliseconds(150)) {
        step();
        return peer_.receive(wait);
    }
    template <class M>
    std::vector<M> sent_of(std::chrono::milliseconds wait = std::chrono::milliseconds(150)) {
        std::vector<M> out;
        for (auto& m : sent(wait))
            if (auto* v = std::get_if<M>(&m.msg)) out.push_back(*v);
        return out;
    }

    engine::ecs::Entity window_;
};

}  // namespace client::test
