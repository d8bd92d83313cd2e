// Goals: a two-component query over 1,000,000 entities ≤ 1 ms; spawning 100,000 entities with three
// components ≤ 20 ms; scheduler overhead for 100 empty systems ≤ 20 µs per frame. Transform and visibility
// propagation cost in proportion to what changed, not to the size of the scene.
#include <cstring>
#include <vector>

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
    for (int i = 0; i < n; ++i)
        w.spawn(Position{}, Velocity{float(i), 0, 0});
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
    for (int i = 0; i < n; ++i)
        w.spawn(Position{float(i)}, Velocity{});
    for (auto _ : state) {
        float sum = 0;
        for (auto [e, p, v] : w.query<const Position&, const Velocity&>())
            sum += p.x * v.x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QueryTwoComponentsRead)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// References for the query figures, independent of the ECS: the same work over plain arrays (with and
// without a change tick written per value), and memcpy of n entities' worth of bytes. At 1M entities
// the data no longer fits in cache, so these show what the memory system allows.
void BM_ReferencePlainArrays(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const bool ticks = state.range(1) != 0;
    std::vector<Position> pos(n);
    std::vector<Velocity> vel(n);
    std::vector<Tick> changed(ticks ? n : 0);
    for (std::size_t i = 0; i < n; ++i)
        vel[i].x = float(i);
    Tick now = 1;
    for (auto _ : state) {
        ++now;
        for (std::size_t i = 0; i < n; ++i) {
            if (ticks) changed[i] = now;
            pos[i].x += vel[i].x;
            pos[i].y += vel[i].y;
            pos[i].z += vel[i].z;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReferencePlainArrays)->Args({1'000'000, 0})->Args({1'000'000, 1})->Unit(benchmark::kMicrosecond);

void BM_ReferencePlainArraysRead(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<Position> pos(n);
    std::vector<Velocity> vel(n);
    for (std::size_t i = 0; i < n; ++i)
        pos[i].x = float(i);
    for (auto _ : state) {
        float sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += pos[i].x * vel[i].x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReferencePlainArraysRead)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// Args: entities, bytes per entity (12: a Position; 20: a Position and its tick; 24: Position + Velocity).
void BM_ReferenceMemcpy(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0) * state.range(1));
    std::vector<char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReferenceMemcpy)
    ->Args({1'000'000, 12})
    ->Args({1'000'000, 20})
    ->Args({1'000'000, 24})
    ->Unit(benchmark::kMicrosecond);

void BM_SpawnThreeComponents(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<World>();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i)
            w->spawn(Position{}, Velocity{}, Health{});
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
        for (int i = 0; i < n; ++i)
            w->commands().spawn(Position{}, Velocity{}, Health{});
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
    for (int i = 0; i < 100; ++i)
        app.add_systems(Update, system(fmt::format("empty{}", i), empty_system));
    app.update();
    for (auto _ : state)
        app.update();
}
BENCHMARK(BM_Scheduler100EmptySystems)->Unit(benchmark::kMicrosecond);

// A scene like the game's: `characters` skinned characters (a root, a skeleton of 14 joints, three
// mesh parts: 18 entities each) and 2,000 static props with five parts each. Per frame, argument 0
// gives how many characters walk: their root moves and every joint turns, as animation does. The frame
// runs both propagation systems; what it costs should follow the walkers, not the 30,000 entities.
void BM_PropagateCrowd(benchmark::State& state) {
    const int walking = static_cast<int>(state.range(0));
    constexpr int kCharacters = 1000, kProps = 2000;
    App app;
    app.set_manual_time_step(1.0 / 60.0);
    World& w = app.world();
    std::vector<Entity> roots;
    std::vector<std::vector<Entity>> joints(kCharacters);
    for (int c = 0; c < kCharacters; ++c) {
        Entity root = w.spawn(Transform::from_xyz(float(c % 40), 0, float(c / 40)), Visibility::Inherited);
        roots.push_back(root);
        // hips, spine, chest, neck, head; two arms and two legs of two joints each, and hands.
        Entity hips = w.spawn(Transform::from_xyz(0, 1, 0), Visibility::Inherited);
        w.set_parent(hips, root);
        joints[c].push_back(hips);
        Entity up = hips;
        for (int i = 0; i < 4; ++i) {
            Entity j = w.spawn(Transform::from_xyz(0, 0.2f, 0), Visibility::Inherited);
            w.set_parent(j, up);
            joints[c].push_back(up = j);
        }
        for (int limb = 0; limb < 4; ++limb) {
            Entity from = limb < 2 ? joints[c][2] : hips;
            for (int i = 0; i < (limb < 2 ? 3 : 2); ++i) {
                Entity j =
                    w.spawn(Transform::from_xyz(limb % 2 ? 0.2f : -0.2f, -0.3f, 0), Visibility::Inherited);
                w.set_parent(j, from);
                joints[c].push_back(from = j);
            }
        }
        for (int m = 0; m < 3; ++m) {
            Entity part = w.spawn(Transform{}, Visibility::Inherited);
            w.set_parent(part, root);
        }
    }
    for (int p = 0; p < kProps; ++p) {
        Entity root = w.spawn(Transform::from_xyz(float(p), 0, -10), Visibility::Inherited);
        for (int m = 0; m < 5; ++m) {
            Entity part = w.spawn(Transform::from_xyz(0, float(m), 0), Visibility::Inherited);
            w.set_parent(part, root);
        }
    }
    float t = 0;
    app.add_systems(Update, [&](World& w) {
        t += 0.01f;
        const glm::quat turn = glm::angleAxis(t, glm::vec3(0, 1, 0));
        for (int c = 0; c < walking; ++c) {
            w.get_mut<Transform>(roots[c]).mut().translation.y = t;
            for (Entity j : joints[c])
                w.get_mut<Transform>(j).mut().rotation = turn;
        }
    });
    app.update();
    app.update();
    for (auto _ : state)
        app.update();
    state.counters["entities"] = double(w.entity_count());
}
BENCHMARK(BM_PropagateCrowd)->ArgName("walking")->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
