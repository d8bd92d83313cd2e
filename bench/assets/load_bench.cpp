// Loading and instancing 250 small models, as the client does at start-up and when gear appears.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench/assets/bench_model.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/world.hpp"

namespace {

std::filesystem::path model_dir() {
    // The static initialiser writes the files once per process, after clearing what an earlier run
    // left. The models are identical, but each has its own path and so is a separate load.
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / "velmora-bench-assets";
        std::filesystem::remove_all(d);
        for (int i = 0; i < 250; ++i)
            bench_support::write_bench_model(d / fmt::format("models/m{}.glb", i));
        return d;
    }();
    return dir;
}

void LoadAndInstance250Models(benchmark::State& state) {
    // Fetched before the loop so that writing the files is not timed.
    auto root = model_dir();
    for (auto _ : state) {
        engine::assets::AssetServer server(root);  // a fresh server: every file is read and parsed again
        engine::ecs::World world;
        std::vector<engine::assets::Handle<engine::assets::Scene>> scenes;
        for (int i = 0; i < 250; ++i)
            scenes.push_back(server.load_scene(fmt::format("models/m{}.glb", i), 0));
        // All loads are requested first and waited for together; the scenes are looked up only
        // afterwards. Server and world are destroyed at the end of each iteration, inside the
        // timing.
        server.wait_idle();
        for (auto& s : scenes) {
            const auto* scene = server.get(s);
            if (!scene) state.SkipWithError("a model did not load");
            engine::assets::spawn_scene(world, world.spawn(), *scene);
        }
        benchmark::DoNotOptimize(world.entity_count());
    }
}
// Wall time, because time spent blocked in wait_idle would not show as this thread's processor
// time.
BENCHMARK(LoadAndInstance250Models)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
