// The island's ground and props built from scratch, and a frame of the game scene at 1920x1080 on the
// machine's device, with the triangles the culled frame submits.
#include <benchmark/benchmark.h>

#include "client/src/main.hpp"
#include "client/src/state.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/camera.hpp"
#include "client/src/world/terrain.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/render_plugin.hpp"

namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;
using namespace client;

// Builds without any tile set loaded: each chunk is tried once for each tile kind, and a
// combination that yields no mesh adds nothing.
void BM_BuildAllChunkMeshes(benchmark::State& state) {
    const TileSet none;
    size_t triangles = 0;
    for (auto _ : state) {
        // Reset in each round, so the counter shows the triangles of one full build and not a sum
        // that grows with the iterations.
        triangles = 0;
        for (int cz = 0; cz < world::CHUNK_ROWS; ++cz)
            for (int cx = 0; cx < world::CHUNK_COLS; ++cx)
                for (int k = 0; k < shared::map::kTileKindCount; ++k)
                    if (auto m = terrain::build_chunk_mesh(cx, cz, shared::map::TileKind(k), none))
                        triangles += m->indices.size() / 3;
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_BuildAllChunkMeshes)->Unit(benchmark::kMillisecond);

void BM_BuildWaterMesh(benchmark::State& state) {
    size_t triangles = 0;
    for (auto _ : state) {
        auto m = world::build_water_mesh();
        triangles = m.indices.size() / 3;
        benchmark::DoNotOptimize(m);
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_BuildWaterMesh)->Unit(benchmark::kMillisecond);

void BM_BakeAllPropRegions(benchmark::State& state) {
    engine::assets::AssetServer server(VELMORA_ASSET_DIR, 2);
    auto tree_h = server.load_gltf("models/tree.glb");
    auto rock_h = server.load_gltf("models/rock.glb");
    // The loads must be finished before get() is asked for the models; a model that is still
    // absent then ends the benchmark with an error.
    server.wait_idle();
    const auto* tree = server.get(tree_h);
    const auto* rock = server.get(rock_h);
    if (!tree || !rock) {
        state.SkipWithError("tree or rock model missing");
        return;
    }
    const TileSet none;
    size_t triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        for (int rz = 0; rz < world::REGION_ROWS; ++rz)
            for (int rx = 0; rx < world::REGION_COLS; ++rx) {
                // Fresh for each region, so that the parts of one region do not pile up in the
                // next.
                RegionParts parts;
                terrain::bake_region(rx, rz, *tree, *rock, server, none, none, parts);
                for (auto& [k, p] : parts) {
                    triangles += p.indices.size() / 3;
                    // Turning the part into a mesh belongs to the timed work. It moves from p, so
                    // the indices have to be counted first.
                    auto mesh = std::move(p).to_mesh();
                    benchmark::DoNotOptimize(mesh);
                }
            }
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_BakeAllPropRegions)->Unit(benchmark::kMillisecond);

// Triangles of the mesh entities whose boxes meet the game camera's view: what the renderer's culling
// lets through to the colour pass.
size_t visible_triangles(ecs::World& w, ecs::Entity camera, size_t& draws) {
    // Without a view the function returns before it touches draws, so the caller must set draws to
    // 0 itself.
    auto view = render::camera_view(w, camera);
    if (!view) return 0;
    const auto frustum = render::Frustum::from_view_projection(view->view_projection());
    const auto& meshes = w.resource<render::Meshes>();
    size_t triangles = 0;
    draws = 0;
    for (auto [e, mesh, gt, vis] :
         w.query<const render::Mesh3d&, const ecs::GlobalTransform&, ecs::Opt<const ecs::Visibility&>>()) {
        const render::MeshData* m = meshes.get(mesh.mesh);
        // Visibility is optional in the query: an entity without it is counted, and one marked
        // Hidden is skipped.
        if (!m || (vis && *vis == ecs::Visibility::Hidden)) continue;
        // The box is computed in the mesh's own space and moved into the world by the entity's
        // transform before the test. A mesh without a box is left out of the count.
        auto box = m->compute_aabb();
        if (!box || !frustum.intersects(box->transformed(gt.matrix))) continue;
        triangles += m->index_count() / 3;
        ++draws;
    }
    return triangles;
}

// Enters the game by setting the state by hand, with no login or server. The steps up to the timed
// loop bring the scene to rest, so that loading is not measured as frame time.
void BM_GameSceneFrame1080p(benchmark::State& state) {
    ecs::App app;
    app.add_plugin(render::RenderPlugin{.offscreen_size = {1920, 1080}});
    app.add_plugin(engine::assets::AssetPlugin{VELMORA_ASSET_DIR, 2});
    app.add_plugin(engine::assets::AssetRenderPlugin{});
    Options o;
    o.frame_limit = 4000000000u;
    assemble(app, o, AppSetup{.display = Display::Offscreen, .offscreen_size = {1920, 1080}});
    app.update();
    auto& w = app.world();
    // The change is only requested here; the update after it lets the state switch and the scene
    // ask for its assets, and only then is there something for wait_idle to wait for.
    w.resource_mut<ecs::NextState<AppState>>().set(AppState::Game);
    app.update();
    w.resource_mut<engine::assets::AssetServer>().wait_idle();
    // Loads land, textures bind, toon materials and pipelines are made and warmed up.
    for (int i = 0; i < 10; ++i)
        app.update();
    auto cam = w.query<const render::Camera&>(ecs::With<GameCamera>{}).single();
    if (!cam) {
        state.SkipWithError("no game camera");
        return;
    }
    // Argument 1: the water surface hidden, to show what its one unculled mesh costs.
    if (state.range(0) == 1)
        for (auto [e, water] : w.query<const WaterSurface&>())
            w.insert(e, ecs::Visibility::Hidden);
    // One untimed frame takes in the changed visibility before the timing starts.
    app.update();
    for (auto _ : state)
        app.update();
    // Counted after the timed loop, so walking the meshes and computing their boxes does not slow
    // the measured frames.
    size_t draws = 0;
    state.counters["triangles"] = double(visible_triangles(w, std::get<0>(*cam), draws));
    state.counters["draws"] = double(draws);
    state.counters["entities"] = double(w.entity_count());
}
// Measured in wall-clock time, since the CPU time of this thread would miss waits for the device
// and for other threads.
BENCHMARK(BM_GameSceneFrame1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
