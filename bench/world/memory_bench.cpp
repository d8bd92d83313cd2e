// Resident memory of the client, assembled as the program does (renderer offscreen instead of a
// window), logged in over loopback to the local test server run as its own process:
//   - HouseChurn: one minute in the game while the server adds and removes a house by the spawn ten
//     times a second;
//   - Reentry: five times leaving to the character list and entering the game again.
// Counters in MB: the resident set at the start and the end and its growth (flat means the rebuilt
// meshes and materials are given back).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "client/src/dev.hpp"
#include "client/src/main.hpp"
#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/ui_render_plugin.hpp"

extern char** environ;

namespace {

namespace ecs = engine::ecs;
using client::AppState;
using Clock = std::chrono::steady_clock;

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The test server as a child process on a free port; stopped on destruction.
class ServerProcess {
public:
    explicit ServerProcess(double house_churn_hz) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string hz = std::to_string(house_churn_hz);
        const char* argv[] = {VELMORA_TESTSERVER, "--port", "0", "--house-churn", hz.c_str(), nullptr};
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
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The client logged in through its auto-login, as a player would start it with VELMORA_AUTOLOGIN.
struct Client {
    ecs::App app;
    explicit Client(int port) {
        setenv("VELMORA_AUTOLOGIN", "membench:Passw0rd:Hero", 1);
        setenv("VELMORA_ADDR", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
        client::assemble(app, client::Options{},
                         client::AppSetup{.asset_dir = VELMORA_ASSET_DIR,
                                          .display = client::Display::Offscreen,
                                          .offscreen_size = {640, 360}});
    }
    AppState state() { return app.world().resource<ecs::State<AppState>>().get(); }
    // Frames until `done` holds; false after `limit`.
    template <class F>
    bool run_until(F&& done, std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end) return false;
            app.update();
        }
        return true;
    }
    void run_for(std::chrono::duration<double> d) {
        const auto end = Clock::now() + d;
        run_until([&] { return Clock::now() >= end; }, std::chrono::seconds(3600));
    }
    bool enter_game() {
        return run_until([&] { return state() == AppState::Game; }, std::chrono::seconds(90));
    }
    // Back to the character list as the game's leave does; the auto-login then selects the character again.
    void leave_game() {
        app.world().resource_mut<client::NetClient>().send(shared::proto::ClientMessage::LeaveWorld{});
        app.world().resource_mut<ecs::NextState<AppState>>().set(AppState::Characters);
        run_until([&] { return state() == AppState::Characters; }, std::chrono::seconds(10));
        run_for(std::chrono::seconds(1));
        app.world().resource_mut<client::AutoLogin>().select_sent = false;
    }
};

void BM_HouseChurnResidentMemory(benchmark::State& state) {
    const auto seconds = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        ServerProcess server(10.0);
        if (!server.port()) return state.SkipWithError("no test server");
        Client client(server.port());
        if (!client.enter_game()) return state.SkipWithError("the client did not reach the game");
        client.run_for(std::chrono::seconds(10));  // models, textures and the first houses arrive
        const double start = resident_mb();
        double peak = start;
        uint64_t changes = 0,
                 last_rev = client.app.world().resource<client::WorldState>().snapshot.houses_rev;
        const auto end = Clock::now() + seconds;
        while (Clock::now() < end) {
            client.app.update();
            const uint64_t rev = client.app.world().resource<client::WorldState>().snapshot.houses_rev;
            if (rev != last_rev) ++changes, last_rev = rev;
            peak = std::max(peak, resident_mb());
        }
        const double finish = resident_mb();
        state.counters["rss_start_MB"] = start;
        state.counters["rss_end_MB"] = finish;
        state.counters["rss_peak_MB"] = peak;
        state.counters["rss_growth_MB"] = finish - start;
        state.counters["house_changes_seen"] = double(changes);
    }
}
BENCHMARK(BM_HouseChurnResidentMemory)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ReentryResidentMemory(benchmark::State& state) {
    for (auto _ : state) {
        ServerProcess server(0.0);
        if (!server.port()) return state.SkipWithError("no test server");
        Client client(server.port());
        if (!client.enter_game()) return state.SkipWithError("the client did not reach the game");
        client.run_for(std::chrono::seconds(5));
        const double first = resident_mb();
        state.counters["rss_entry_1_MB"] = first;
        for (int entry = 2; entry <= 5; ++entry) {
            client.leave_game();
            if (!client.enter_game()) return state.SkipWithError("the client did not re-enter the game");
            client.run_for(std::chrono::seconds(5));
            state.counters["rss_entry_" + std::to_string(entry) + "_MB"] = resident_mb();
        }
        state.counters["rss_growth_MB"] = resident_mb() - first;
    }
}
BENCHMARK(BM_ReentryResidentMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
