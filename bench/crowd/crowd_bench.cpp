// The game scene at 1920x1080 with 3 and with 1,000 walking monsters, measured in one run: two clients
// assembled as start-up assembles them (offscreen), stepped in turn, so both see the same machine load.
// The monsters come through the dispatcher as the server's snapshots (ten a second at 30 frames a
// second), and walk, so their transforms and animations change every frame.
//
// Counters: frame_ms_* is the whole frame, until the device is idle (wall clock); systems_ms_* the
// processor time of every system but the Render schedule's submission (render_system, frame limiter);
// submit_ms_* that submission's, of which renderer_ms_* is spent inside the renderer (recording and
// submitting its passes; the rest is extraction from the world); ratio the crowd frame over the small one.
// VELMORA_CROWD_SYSTEMS=1 prints the crowd's costliest systems at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "client/src/main.hpp"
#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/world/camera.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "shared/src/proto/messages.hpp"

namespace {

namespace ecs = engine::ecs;
namespace proto = shared::proto;
using Clock = std::chrono::steady_clock;

constexpr double kFrameStep = 1.0 / 30.0;
constexpr int kFramesPerSnapshot = 3;
// Tiles between the centres of the monsters' walking circles (radius 1), on a square grid around the
// plaza that the camera looks at: the view holds some of them, the shadow map more.
constexpr float kSpacing = 3.0f;

// Processor time of the main thread per system name, and in the Render schedule's submission. The
// machine these runs share is loaded, so wall-clock times of single systems swing with the scheduler;
// the thread's own processor time between two calls of the timing hook does not.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct SystemClock {
    std::map<std::string, double, std::less<>> by_name;  // milliseconds
    double systems_ms = 0.0;
    double submit_ms = 0.0;
    double last = 0.0;

    void start() { last = thread_cpu_ms(); }
    void add(std::string_view name) {
        const double now = thread_cpu_ms();
        const double ms = now - last;
        last = now;
        if (name == "render_system" || name == "client::frame_limiter")
            submit_ms += ms;
        else
            systems_ms += ms;
        auto it = by_name.find(name);
        if (it == by_name.end()) it = by_name.emplace(std::string(name), 0.0).first;
        it->second += ms;
    }
};

class Scene {
public:
    explicit Scene(int monsters) : monsters_(monsters) {
        app_.set_manual_time_step(kFrameStep);
        app_.set_system_timing_hook([this](std::string_view name, std::chrono::nanoseconds) {
            if (timing_) clock_.add(name);
        });
        client::Options o;
        o.frame_limit = 4000000000u;
        client::assemble(app_, o,
                         client::AppSetup{.asset_dir = VELMORA_ASSET_DIR,
                                          .display = client::Display::Offscreen,
                                          .offscreen_size = {1920, 1080}});
        app_.update();
        auto& w = app_.world();
        w.resource_mut<ecs::NextState<client::AppState>>().set(client::AppState::Game);
        app_.update();
        send_snapshot(true);
        w.resource_mut<engine::assets::AssetServer>().wait_idle();
        // Scenes load and spawn, textures bind, materials and pipelines are made and warmed up.
        for (int i = 0; i < 30; ++i)
            step();
        w.resource_mut<engine::assets::AssetServer>().wait_idle();
        for (int i = 0; i < 10; ++i)
            step();
    }

    bool ready() {
        return app_.world().resource<ecs::State<client::AppState>>().get() == client::AppState::Game;
    }

    // One frame, timed; a snapshot comes in every few frames, as from a server ticking ten times a second.
    double timed_step() {
        timing_ = true;
        clock_.start();
        const auto start = Clock::now();
        step();
        // The frame is done when the device is: the two scenes' GPU work must not overlap.
        if (auto* ctx = app_.world().get_resource_mut<engine::render::RenderContext>(); ctx && ctx->renderer)
            ctx->renderer->wait_idle();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        timing_ = false;
        if (const auto* frame =
                app_.world().resource<engine::render::DiagnosticsStore>().get("render/frame/elapsed_cpu"))
            renderer_ms_ += frame->value().value_or(0.0);
        return ms;
    }

    SystemClock& clock() { return clock_; }
    // Wall time inside Renderer::render (recording, shadow and colour passes, submission), summed.
    double& renderer_ms() { return renderer_ms_; }
    ecs::World& world() { return app_.world(); }

private:
    void step() {
        if (frame_++ % kFramesPerSnapshot == 0) send_snapshot(false);
        app_.update();
    }

    // The monsters on a grid around the plaza, each walking round its own small circle.
    void send_snapshot(bool full) {
        proto::WorldSnapshot snap;
        snap.full = full;
        const int side = int(std::ceil(std::sqrt(double(monsters_))));
        const float spacing = kSpacing;
        const double t = double(frame_) * kFrameStep;
        for (int i = 0; i < monsters_; ++i) {
            const int gx = i % side, gz = i / side;
            const float phase = float(i) * 0.7f;
            const float a = float(t) * 0.8f + phase;
            proto::MobSnapshot m;
            m.id = uint32_t(i + 1);
            m.name = "Crowd " + std::to_string(i);
            m.kind = proto::MobKind(uint32_t(i) % proto::kVariantCount<proto::MobKind>);
            m.position = {
                client::camera::kPlaza.x + (float(gx) - float(side) * 0.5f) * spacing + std::cos(a),
                client::camera::kPlaza.z + (float(gz) - float(side) * 0.5f) * spacing + std::sin(a)};
            m.facing = a + 1.5707964f;
            m.health = m.max_health = 50;
            m.level = 3;
            snap.mobs.emplace(m.id, std::move(m));
        }
        app_.world().resource_mut<client::NetClient>().inbox.push_back(
            proto::ServerMessage{proto::ServerMessage::WorldState{std::move(snap)}});
    }

    int monsters_;
    ecs::App app_;
    SystemClock clock_;
    bool timing_ = false;
    double renderer_ms_ = 0.0;
    uint64_t frame_ = 0;
};

void BM_CrowdPair(benchmark::State& state) {
    Scene small(3);
    Scene crowd(int(state.range(0)));
    if (!small.ready() || !crowd.ready()) {
        state.SkipWithError("the game state was not reached");
        return;
    }
    double small_ms = 0.0, crowd_ms = 0.0;
    small.clock() = {};
    crowd.clock() = {};
    small.renderer_ms() = crowd.renderer_ms() = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        small_ms += small.timed_step();
        crowd_ms += crowd.timed_step();
        ++frames;
    }
    const double n = double(std::max<int64_t>(frames, 1));
    state.counters["frame_ms_small"] = small_ms / n;
    state.counters["frame_ms_crowd"] = crowd_ms / n;
    state.counters["ratio"] = crowd_ms / std::max(small_ms, 1e-9);
    state.counters["systems_ms_small"] = small.clock().systems_ms / n;
    state.counters["systems_ms_crowd"] = crowd.clock().systems_ms / n;
    state.counters["submit_ms_small"] = small.clock().submit_ms / n;
    state.counters["submit_ms_crowd"] = crowd.clock().submit_ms / n;
    state.counters["renderer_ms_small"] = small.renderer_ms() / n;
    state.counters["renderer_ms_crowd"] = crowd.renderer_ms() / n;
    state.counters["entities_crowd"] = double(crowd.world().entity_count());
    const auto& counts = crowd.world().resource<engine::render::RenderedCounts>();
    state.counters["draws_crowd"] = double(counts.draws_drawn);

    if (const char* env = std::getenv("VELMORA_CROWD_SYSTEMS"); env && *env == '1') {
        std::vector<std::pair<double, std::string>> costly;
        for (const auto& [name, ms] : crowd.clock().by_name)
            costly.emplace_back(ms / n, name);
        std::sort(costly.rbegin(), costly.rend());
        std::fprintf(stderr, "crowd systems, processor ms per frame:\n");
        for (size_t i = 0; i < std::min<size_t>(costly.size(), 20); ++i)
            std::fprintf(stderr, "  %8.3f  %s\n", costly[i].first, costly[i].second.c_str());
    }
}
BENCHMARK(BM_CrowdPair)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
