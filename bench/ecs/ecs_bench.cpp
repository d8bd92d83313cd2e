// Goals: a two-component query over 1,000,000 entities ≤ 1 ms; spawning 100,000 entities with three
// components ≤ 20 ms; scheduler overhead for 100 empty systems ≤ 20 µs per frame.
#include <benchmark/benchmark.h>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
struct Position {
    float x = 0, y = 0, z = 0;
};
struct Velocity {
    float x = 1, y = 0, z = 0;
};
struct Health {
    int hp = 100;
};

void BM_QueryTwoComponents(benchmark::State& state) {
    World w;
    const int n = static_cast<int>(state.range(0));
    w.reserve<Position>(n);
    w.reserve<Velocity>(n);
    for (int i = 0; i < n; ++i) w.spawn(Position{}, Velocity{float(i), 0, 0});
    for (auto _ : state) {
        for (auto [e, p, v] : w.query<Position&, const Velocity&>()) {
            auto& pos = p.mut();
            pos.x += v.x;
            pos.y += v.y;
            pos.z += v.z;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QueryTwoComponents)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// Read-only variant: what a system that only looks pays.
void BM_QueryTwoComponentsRead(benchmark::State& state) {
    World w;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) w.spawn(Position{float(i)}, Velocity{});
    for (auto _ : state) {
        float sum = 0;
        for (auto [e, p, v] : w.query<const Position&, const Velocity&>()) sum += p.x * v.x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QueryTwoComponentsRead)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_SpawnThreeComponents(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<World>();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) w->spawn(Position{}, Velocity{}, Health{});
        benchmark::DoNotOptimize(w->entity_count());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SpawnThreeComponents)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same through commands, as systems do it.
void BM_SpawnThreeComponentsCommands(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<World>();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) w->commands().spawn(Position{}, Velocity{}, Health{});
        w->flush();
        benchmark::DoNotOptimize(w->entity_count());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SpawnThreeComponentsCommands)->Arg(100'000)->Unit(benchmark::kMillisecond);

void empty_system(World&) {}

// One frame of an App whose only work is 100 empty systems in Update (propagation left out).
void BM_Scheduler100EmptySystems(benchmark::State& state) {
    App app(false);
    app.set_manual_time_step(1.0 / 60.0);
    for (int i = 0; i < 100; ++i) app.add_systems(Update, system(fmt::format("empty{}", i), empty_system));
    app.update();
    for (auto _ : state) app.update();
}
BENCHMARK(BM_Scheduler100EmptySystems)->Unit(benchmark::kMicrosecond);

}  // namespace
