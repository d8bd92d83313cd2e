// Sampling 200 animated characters per frame: clips blended into joint transforms, then joint matrices.
#include <benchmark/benchmark.h>

#include "bench/assets/bench_model.hpp"
#include "engine/anim/player.hpp"
#include "engine/anim/systems.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/app.hpp"
#include "engine/ecs/transform.hpp"

namespace {

// Setup stays outside the timed loop, which calls the two systems directly instead of
// app.update(), so neither the scheduler nor any other system is counted. The app's clock is
// therefore stepped only once, before timing. Matrices come second because they follow from the
// joint transforms just blended.
void Animate200Characters(benchmark::State& state) {
    auto root = std::filesystem::temp_directory_path() / "velmora-bench-anim";
    bench_support::write_bench_model(root / "models/character.glb");
    engine::ecs::App app;
    app.set_manual_time_step(1.0 / 60.0);
    app.add_plugin(engine::assets::AssetPlugin{root, 1});
    app.add_plugin(engine::anim::AnimationPlugin{});  // puts the players on the spawned models
    auto& world = app.world();
    auto& server = world.resource_mut<engine::assets::AssetServer>();
    std::vector<engine::assets::Handle<engine::anim::AnimationClip>> clips;
    for (std::uint32_t i = 0; i < 3; ++i)
        clips.push_back(server.load_clip("models/character.glb", i));
    auto scene = server.load_scene("models/character.glb", 0);
    // The scene pointer is dereferenced unchecked below, so loading has to be finished here.
    server.wait_idle();
    auto [graph, nodes] = engine::anim::AnimationGraph::from_clips(clips);
    auto graph_handle = server.add(std::move(graph));
    for (int i = 0; i < 200; ++i) {
        auto model = world.spawn(engine::ecs::Transform::from_xyz(float(i), 0, 0));
        auto roots = engine::assets::spawn_scene(world, model, *server.get(scene));
        world.insert(roots[0], engine::anim::AnimationGraphHandle{graph_handle});
        auto& player = world.get_mut<engine::anim::AnimationPlayer>(roots[0]).mut();
        // Characters take the clips in turn, each starting 0.01 s further in than the one before:
        // number 7 plays nodes[1] from 0.07 s. start comes first, since the next line looks up the
        // animation it began.
        player.start(nodes[i % 3]).repeat_forever();
        player.animation(nodes[i % 3])->seek_time = 0.01f * i;
    }
    app.update();  // time, propagation: a warm frame
    for (auto _ : state) {
        engine::anim::animate_players(world);
        engine::assets::compute_joint_matrices(world);
    }
}
BENCHMARK(Animate200Characters)->Unit(benchmark::kMicrosecond);

}  // namespace
