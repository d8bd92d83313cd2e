#pragma once
// The client started as the developer switches start it (auto-login against the local test server, run
// in process on loopback) and stepped into the game, for driving the HUD as a player would.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "client/src/state.hpp"
#include "client/tests/screens_driver.hpp"
#include "tools/testserver/server.hpp"

namespace client::test {

class HudRoad : public ScreensFixture {
protected:
    void SetUp() override { start(); }
    // `before` adds plugins ahead of the client's own (an offscreen renderer, an asset folder).
    void start(const std::function<void(engine::ecs::App&)>& before = {},
               const AppSetup& setup = headless_setup()) {
        testserver::Config config;
        config.port = 0;
        config.tick_hz = 30.0;
        server_ = std::make_unique<testserver::Server>(config);
        auto port = server_->listen();
        ASSERT_TRUE(port.ok());
        thread_ = std::thread([this] { server_->run(stop_); });
        clear_dev_env();
        ::setenv("VELMORA_AUTOLOGIN", "Pia:Passw0rd:Hero", 1);
        ::setenv("VELMORA_ADDR", fmt::format("127.0.0.1:{}", port.value()).c_str(), 1);
        build(before, setup);
        clear_dev_env();
        ASSERT_TRUE(step_until([&] {
            const auto& ws = world().resource<WorldState>();
            return state() == AppState::Game && ws.received && ws.snapshot.characters.contains("pia:hero");
        })) << "the auto-login did not reach the game";
        step(2);  // the HUD's nodes are laid out
    }
    void TearDown() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const shared::proto::WorldSnapshot& snapshot() { return world().resource<WorldState>().snapshot; }
    // A named key pressed and released, as the platform reports it.
    void key(platform::Key key, platform::NamedKey named) { press(key, named); }
    // Typed text as the keyboard gives it: a space is the named Space key, the rest characters.
    void type_line(std::string_view text) {
        for (char c : text) {
            if (c == ' ')
                key(platform::Key::Space, platform::NamedKey::Space);
            else
                type(std::string(1, c));
        }
    }

    std::unique_ptr<testserver::Server> server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace client::test
