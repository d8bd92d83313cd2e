#pragma once
// The client's app, assembled as start-up does (without a window), stepped frame by frame against a
// scripted peer on loopback.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include "client/src/main.hpp"
#include "client/src/net.hpp"
#include "client/tests/support/headless.hpp"
#include "client/tests/support/peer.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::test {

inline void clear_dev_env() {
    for (const char* v :
         {"VELMORA_AUTOLOGIN", "VELMORA_ADDR", "VELMORA_QUIT_AFTER", "VELMORA_SCREENSHOT", "VELMORA_ZOOM",
          "VELMORA_TUNE", "VELMORA_OPEN", "VELMORA_PROFILE", "VELMORA_SYS_TIMING"})
        ::unsetenv(v);
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        clear_dev_env();
        build();
    }
    // `before` adds plugins ahead of the client's own (an asset folder, say).
    void build(const std::function<void(engine::ecs::App&)>& before = {},
               const AppSetup& setup = headless_setup()) {
        app_ = std::make_unique<engine::ecs::App>();
        assemble_headless(*app_, before, {}, setup);
    }
    // Models never load, which tests of the world's logic do not need.
    void build_without_models() { build(); }
    // Start-up's assembly with the asset folder the build generates.
    void build_with_assets(const std::filesystem::path& dir) { build({}, headless_setup(dir)); }
    engine::ecs::World& world() { return app_->world(); }
    template <class T>
    T& res() {
        return world().resource_mut<T>();
    }
    AppState state() { return world().resource<engine::ecs::State<AppState>>().get(); }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            app_->update();
    }
    // Steps (with a short pause per frame, so loopback bytes arrive) until pred holds.
    template <class F>
    bool step_until(F pred, int max_frames = 1500) {
        for (int i = 0; i < max_frames; ++i) {
            app_->update();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void go_to(AppState s) {
        res<engine::ecs::NextState<AppState>>().set(s);
        step();
        ASSERT_EQ(state(), s);
    }
    void connect() {
        res<NetClient>().connect(peer_.addr());
        ASSERT_TRUE(step_until([&] { return world().resource<NetClient>().connected; }));
        ASSERT_TRUE(peer_.accept());
    }
    // Sends the batch in one write and steps until the client has read and applied all of it, then one
    // frame more so that a requested state takes effect.
    void deliver(std::initializer_list<shared::proto::ServerMessage> batch) {
        std::vector<uint8_t> bytes;
        for (const auto& m : batch) {
            auto f = shared::proto::encode(m);
            bytes.insert(bytes.end(), f.begin(), f.end());
        }
        peer_.send_bytes(bytes);
        ASSERT_TRUE(step_until([&] { return drained(); }));
        step();
    }
    bool drained() {
        const NetClient& net = world().resource<NetClient>();
        if (!net.stream) return true;
        int pending = 0;
        ::ioctl(net.stream->fd(), FIONREAD, &pending);
        return pending == 0 && net.inbuf.empty();
    }

    Peer peer_;
    std::unique_ptr<engine::ecs::App> app_;
};

}  // namespace client::test
