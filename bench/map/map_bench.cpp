// Cost of the map queries that run many times per frame, and of walking every prop of the island.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "shared/src/map.hpp"

namespace {

using namespace shared::map;

// A fixed spread of positions over the map and a little beyond, so no query is answered from one line.
struct Points {
    std::vector<int32_t> xs, ys;
    std::vector<float> fx, fy;
    Points() {
        uint32_t s = 12345;
        for (int i = 0; i < 4096; ++i) {
            s = s * 1664525u + 1013904223u;
            xs.push_back(static_cast<int32_t>(s >> 16) % (WIDTH + 20) - 10);
            s = s * 1664525u + 1013904223u;
            ys.push_back(static_cast<int32_t>(s >> 16) % (HEIGHT + 20) - 10);
            fx.push_back(static_cast<float>(xs.back()) + 0.37f);
            fy.push_back(static_cast<float>(ys.back()) + 0.61f);
        }
        (void)baked();  // the one-time bake is not what these measure
    }
};
const Points& points() {
    static const Points p;
    return p;
}

void BM_TileKind(benchmark::State& state) {
    const Points& p = points();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tile_kind(p.xs[i], p.ys[i]));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_TileKind);

void BM_GroundHeight(benchmark::State& state) {
    const Points& p = points();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ground_height(p.fx[i], p.fy[i]));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_GroundHeight);

void BM_PropAt(benchmark::State& state) {
    const Points& p = points();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(prop_at(p.xs[i], p.ys[i]));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_PropAt);

// Every prop of the island, as the prop baking of the world scene collects them.
void BM_EnumerateProps(benchmark::State& state) {
    (void)baked();
    for (auto _ : state) {
        std::vector<std::pair<TilePos, PropKind>> props;
        props.reserve(1200);
        for (int32_t y = 0; y < HEIGHT; ++y) {
            for (int32_t x = 0; x < WIDTH; ++x) {
                if (auto k = prop_at(x, y)) props.push_back({{x, y}, *k});
            }
        }
        benchmark::DoNotOptimize(props.data());
        state.counters["props"] = static_cast<double>(props.size());
    }
    state.SetLabel("whole island");
}
BENCHMARK(BM_EnumerateProps)->Unit(benchmark::kMillisecond);

void BM_HouseSpotValid(benchmark::State& state) {
    std::vector<HouseRect> houses;
    for (int32_t i = 0; i < 40; ++i)
        houses.push_back({80 + 4 * i, 498, 2, 3});
    for (auto _ : state)
        benchmark::DoNotOptimize(house_spot_valid(100, 492, 4, 3, houses));
}
BENCHMARK(BM_HouseSpotValid);

}  // namespace
