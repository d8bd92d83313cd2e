// The game scene at 1920x1080 as a player sees it: the client assembled as the program does (its picture
// offscreen instead of in a window), logged in through its auto-login to the local test server run as
// its own process, standing by the entry: the island with its trees and rocks, the starting house, the
// characters and the corpse there, the water, the HUD. Frames alternate between a part of the scene left
// out and the whole scene, so that both see the same machine load; each frame is timed to the end of the
// device's work. Counters: the median frame of each and their ratio (whole / without).
//   - Pair/0: the sun's shadows;
//   - Pair/1: the HUD's pass over the picture;
//   - Pair/2: the water surface.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/src/main.hpp"
#include "client/src/state.hpp"
#include "client/src/world/assets.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"

extern char** environ;

namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;
using client::AppState;
using Clock = std::chrono::steady_clock;

// The test server as a child process on a free port; stopped on destruction.
class ServerProcess {
public:
    ServerProcess() {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const char* argv[] = {VELMORA_TESTSERVER, "--port", "0", nullptr};
        if (posix_spawn(&pid_, VELMORA_TESTSERVER, &fa, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        // "testserver: listening on 127.0.0.1:PORT"
        std::string line;
        char c;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        if (auto colon = line.rfind(':'); colon != std::string::npos)
            port_ = std::atoi(line.c_str() + colon + 1);
    }
    ~ServerProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

enum class Part { Shadows, Hud, Water };

// Whether the HUD's pass runs this frame.
struct HudPass {
    bool on = true;
};

void drop_hud_pass(ecs::World& world) {
    if (!world.resource<HudPass>().on) world.resource_mut<render::WindowOverlay>().record = nullptr;
}

// The client in the game at 1920x1080, its models and textures loaded; the frame limiter out of the way.
struct GameScene {
    ecs::App app;
    bool ready = false;

    explicit GameScene(int port) {
        setenv("VELMORA_AUTOLOGIN", "scenebench:Passw0rd:Hero", 1);
        setenv("VELMORA_ADDR", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
        client::Options options;
        options.frame_limit = 4'000'000'000u;
        client::assemble(app, options,
                         client::AppSetup{.asset_dir = VELMORA_ASSET_DIR,
                                          .display = client::Display::Offscreen,
                                          .offscreen_size = {1920, 1080}});
        app.insert_resource(HudPass{});
        app.add_systems(ecs::Render, ecs::system("drop_hud_pass", drop_hud_pass), ecs::after("ui_render"),
                        ecs::before("render_system"));
        const auto until = [&](auto done, std::chrono::seconds limit) {
            const auto end = Clock::now() + limit;
            while (!done() && Clock::now() < end)
                app.update();
            return done();
        };
        ready = until([&] { return app.world().resource<ecs::State<AppState>>().get() == AppState::Game; },
                      std::chrono::seconds(90));
        const auto settled = Clock::now() + std::chrono::seconds(8);
        if (ready) until([&] { return Clock::now() >= settled; }, std::chrono::seconds(60));
    }

    // One whole frame with the part shown or left out, in milliseconds.
    double frame(Part part, bool on) {
        auto& w = app.world();
        switch (part) {
            case Part::Shadows:
                for (auto [e, light] : w.query<render::DirectionalLightComponent&>())
                    light.mut().shadows_enabled = on;
                break;
            case Part::Hud:
                w.resource_mut<HudPass>().on = on;
                break;
            case Part::Water: {
                std::vector<ecs::Entity> water;
                for (auto [e, surface] : w.query<const client::WaterSurface&>())
                    water.push_back(e);
                for (ecs::Entity e : water)
                    w.insert(e, on ? ecs::Visibility::Inherited : ecs::Visibility::Hidden);
                break;
            }
        }
        const auto start = Clock::now();
        app.update();
        w.resource_mut<render::RenderContext>().renderer->wait_idle();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_GameScenePair(benchmark::State& state) {
    const auto part = Part(state.range(0));
    ServerProcess server;
    if (!server.port()) return state.SkipWithError("no test server");
    GameScene scene(server.port());
    if (!scene.ready) return state.SkipWithError("the client did not reach the game");
    if (!scene.app.world().resource<render::RenderContext>().renderer)
        return state.SkipWithError("no renderer");
    for (int i = 0; i < 10; ++i)
        scene.frame(part, i % 2 == 1);
    std::vector<double> off, on;
    for (auto _ : state) {
        off.push_back(scene.frame(part, false));
        on.push_back(scene.frame(part, true));
    }
    state.counters["without_ms"] = median(off);
    state.counters["whole_ms"] = median(on);
    state.counters["ratio"] = median(on) / std::max(median(off), 1e-9);
}
BENCHMARK(BM_GameScenePair)
    ->ArgName("part")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(60);

}  // namespace
