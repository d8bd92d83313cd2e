/*
 * Checks the fixed world map and the rules for placing houses on it. Tile kinds come first,
 * because props, heights and house placement are all judged against them; queries at chosen spots
 * are backed by totals over the whole map, so a change far from a chosen tile still shows. The
 * height tests go from tiles to vertices to the blended ground between vertices. The house tests
 * build up from footprint and ring to roads and valid spots. Extreme coordinates recur throughout,
 * since a query may be made for positions far off the map.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "shared/src/map.hpp"

namespace {

using namespace shared::map;
using TK = TileKind;
// Corner values for coordinates and sizes: adding to the maximum or subtracting from the minimum
// would overflow in 32 bits.
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();

TEST(MapTables, BridgesChannelsPlots) {
    // Entries 0 and 1 carry the main road. Entries 2 to 23 are west and east pairs, each pair 40
    // rows above the one before, and 24 leads to the south island.
    EXPECT_EQ(BRIDGES[0], (Rect{56, 496, 16, 2}));
    EXPECT_EQ(BRIDGES[1], (Rect{248, 496, 16, 2}));
    EXPECT_EQ(BRIDGES[2], (Rect{42, 470, 2, 14}));
    EXPECT_EQ(BRIDGES[3], (Rect{276, 470, 2, 14}));
    EXPECT_EQ(BRIDGES[4], (Rect{42, 430, 2, 14}));
    EXPECT_EQ(BRIDGES[22], (Rect{42, 70, 2, 14}));
    EXPECT_EQ(BRIDGES[23], (Rect{276, 70, 2, 14}));
    EXPECT_EQ(BRIDGES[24], (Rect{159, 504, 2, 22}));
    // Channels are ordered differently from bridges: 2 to 12 run up the west side, then 13 to 23
    // up the east side.
    EXPECT_EQ(CHANNELS[2], (Rect{39, 471, 8, 13}));
    EXPECT_EQ(CHANNELS[12], (Rect{39, 71, 8, 13}));
    EXPECT_EQ(CHANNELS[13], (Rect{273, 471, 8, 13}));
    EXPECT_EQ(CHANNELS[23], (Rect{273, 71, 8, 13}));
    EXPECT_EQ(CHANNELS[24], (Rect{154, 504, 12, 22}));
    // Plots come in west and east pairs. The third field numbers the pair, and y is 482 - 40 *
    // pair, so pair 11 is at 42.
    EXPECT_EQ(PLOTS[0], (Plot{28, 482, 0}));
    EXPECT_EQ(PLOTS[1], (Plot{262, 482, 0}));
    EXPECT_EQ(PLOTS[22], (Plot{28, 42, 11}));
    EXPECT_EQ(PLOTS[23], (Plot{262, 42, 11}));
}

TEST(MapTiles, ChosenTiles) {
    // Many entries sit on either side of an edge. The west bridge covers x from 56 to 71, so 71 is
    // Bridge and 72 is Road; the road is two rows high, so row 498 is Grass again. Anything off
    // the map counts as Water.
    const struct {
        int32_t x, y;
        TileKind kind;
    } cases[] = {
        {-1, 0, TK::Water},      {320, 0, TK::Water},   {0, 576, TK::Water},   {kI32Min, kI32Max, TK::Water},
        {162, 502, TK::Grass},   {156, 494, TK::Road},  {163, 501, TK::Road},  {56, 496, TK::Bridge},
        {139, 530, TK::Road},    {138, 530, TK::Grass}, {182, 530, TK::Sand},  {181, 532, TK::Road},
        {181, 533, TK::Grass},   {72, 496, TK::Road},   {71, 496, TK::Bridge}, {247, 497, TK::Road},
        {248, 497, TK::Bridge},  {72, 498, TK::Grass},  {70, 326, TK::Sand},   {72, 328, TK::Grass},
        {69, 400, TK::Water},    {249, 505, TK::Sand},  {250, 400, TK::Water}, {160, 506, TK::Bridge},
        {160, 504, TK::Bridge},  {161, 506, TK::Water}, {27, 496, TK::Water},  {28, 482, TK::Sand},
        {43, 495, TK::Desert},   {38, 492, TK::Desert}, {37, 492, TK::Grass},  {30, 484, TK::Grass},
        {43, 471, TK::Bridge},   {42, 483, TK::Bridge}, {44, 483, TK::Sand},   {30, 244, TK::DeadGrass},
        {30, 204, TK::DarkMoss}, {264, 164, TK::Crag},  {30, 124, TK::Ash},    {264, 84, TK::Snow},
        {30, 44, TK::Crypt},     {28, 42, TK::Sand},    {57, 71, TK::Sand},    {58, 71, TK::Water},
        {160, 200, TK::Water},   {319, 575, TK::Water},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tile_kind(c.x, c.y), c.kind) << c.x << "," << c.y;
}

// Totals over the whole map. The expectations are derived from the layout rectangles themselves, so a
// mistyped rectangle in the rules shows up as a wrong total.
TEST(MapTiles, WholeMapTotals) {
    std::array<int, kTileKindCount> count{};
    for (int32_t y = 0; y < HEIGHT; ++y) {
        for (int32_t x = 0; x < WIDTH; ++x)
            ++count[static_cast<size_t>(tile_kind(x, y))];
    }
    // A plot is 30 by 30, and taking two tiles off each side leaves 26 by 26.
    const int plot_inner = 26 * 26;  // a plot without its two-tile rim
    const int bridges = 2 * (16 * 2) + 22 * (2 * 14) + 2 * 22;
    // The plaza is 64 tiles. The road on either side of it is 84 long and 2 wide, together 336,
    // and the island strip is 172, which makes 572.
    const int roads = 8 * 8 + 2 * (84 + 84) + 43 * 4;  // plaza, main road, south island strip
    EXPECT_EQ(count[size_t(TK::Bridge)], bridges);
    EXPECT_EQ(count[size_t(TK::Bridge)], 724);
    EXPECT_EQ(count[size_t(TK::Road)], roads);
    EXPECT_EQ(count[size_t(TK::Road)], 572);
    EXPECT_EQ(count[size_t(TK::Desert)], 24 * 100);
    // Each of these kinds fills two plots, and each plot gives up a 10 by 10 patch of Desert: 2 *
    // (676 - 100) = 1152.
    for (TK k : {TK::DeadGrass, TK::DarkMoss, TK::Crag, TK::Ash, TK::Snow, TK::Crypt}) {
        EXPECT_EQ(count[size_t(k)], 2 * (plot_inner - 100)) << int(k);
        EXPECT_EQ(count[size_t(k)], 1152) << int(k);
    }
    EXPECT_EQ(count[size_t(TK::Grass)], 38724);
    EXPECT_EQ(count[size_t(TK::Sand)], 6920);
    EXPECT_EQ(count[size_t(TK::Water)], 128068);
    // Land minus what the roads and bridges take out of it.
    const int main_island = 180 * 180, south_island = 48 * 36, plots = 24 * 900;
    int land = 0;
    // Starts at 1 to leave out Water, which is enumerator 0.
    for (size_t k = 1; k < count.size(); ++k)
        land += count[k];
    // A bridge overlaps the land by two rows or columns of two tiles at each end, so 4 tiles per
    // end are already counted as land. That takes 16, 176 and 8 off 724 and leaves 524 over water.
    const int bridge_over_water = bridges - 2 * 2 * 2 * 2 /*main road bridges' ends*/ -
                                  22 * 2 * 2 * 2 /*plot ends*/ - 2 * 2 * 2 /*south bridge ends*/;
    EXPECT_EQ(land, main_island + south_island + plots + bridge_over_water);
}

TEST(MapTiles, GenerateIslandMatchesQueries) {
    const auto rows = generate_island();
    ASSERT_EQ(rows.size(), 576u);
    for (int32_t y = 0; y < HEIGHT; ++y) {
        ASSERT_EQ(rows[size_t(y)].size(), 320u);
        // Rows are indexed by y first, then x. ASSERT ends the test at the first mismatch; a wrong
        // rule could otherwise report many thousands of tiles.
        for (int32_t x = 0; x < WIDTH; ++x)
            ASSERT_EQ(rows[size_t(y)][size_t(x)], tile_kind(x, y)) << x << "," << y;
    }
}

TEST(MapProps, ChosenTilesAndTotals) {
    EXPECT_EQ(prop_at(169, 499), PropKind::Boulder);
    EXPECT_EQ(prop_at(154, 480), PropKind::Tree);
    EXPECT_EQ(prop_at(162, 482), PropKind::Boulder);
    // Tile (162, 502) is Grass but must stay free of props. It is the spawn tile that the house
    // tests keep clear as well.
    for (auto [x, y] : {std::pair{162, 502}, {-1, 0}, {0, 576}, {kI32Min, kI32Min}, {320, 10}}) {
        EXPECT_EQ(prop_at(x, y), std::nullopt) << x << "," << y;
    }
    // First index is the tile kind, second the prop kind, with 0 for Tree and 1 for Boulder as the
    // two lambdas below read it. The braces matter, since the counters must start at zero.
    std::array<std::array<int, 2>, kTileKindCount> by_kind{};
    for (int32_t y = 0; y < HEIGHT; ++y) {
        for (int32_t x = 0; x < WIDTH; ++x) {
            if (auto p = prop_at(x, y)) {
                ++by_kind[size_t(tile_kind(x, y))][size_t(*p)];
                // The rectangle is the 48 by 36 south island with a margin of one tile all round.
                EXPECT_FALSE(x >= 135 && x <= 184 && y >= 523 && y <= 560) << "prop on the south island";
            }
        }
    }
    const auto trees = [&](TK k) { return by_kind[size_t(k)][0]; };
    const auto boulders = [&](TK k) { return by_kind[size_t(k)][1]; };
    EXPECT_EQ(trees(TK::Grass), 512);
    EXPECT_EQ(boulders(TK::Grass), 499);
    EXPECT_EQ(trees(TK::DeadGrass), 10);
    EXPECT_EQ(trees(TK::DarkMoss), 4);
    EXPECT_EQ(boulders(TK::Desert), 27);
    EXPECT_EQ(boulders(TK::Crag), 8);
    EXPECT_EQ(boulders(TK::Ash), 10);
    EXPECT_EQ(boulders(TK::Crypt), 12);
    int all_trees = 0, all_boulders = 0;
    for (const auto& k : by_kind) {
        all_trees += k[0];
        all_boulders += k[1];
    }
    // The three tree counts above already add up to 526, and the five boulder counts to 556, so
    // these totals also prove that no other tile kind carries a prop.
    EXPECT_EQ(all_trees, 526);
    EXPECT_EQ(all_boulders, 556);
    for (TK k : {TK::Water, TK::Road, TK::Sand, TK::Bridge, TK::Snow})
        EXPECT_EQ(trees(k) + boulders(k), 0) << int(k);
}

TEST(MapHeights, TilesAndVertices) {
    // Water deepens by 0.2 for each tile away from land until it reaches -0.8: x from 69 down to
    // 66 gives -0.2, -0.4, -0.6, -0.8. At x = 60 it is -0.6 again because a plot's shore is three
    // tiles away on the other side. Channels and bridges have heights of their own.
    const struct {
        int32_t x, y;
        float h;
    } tiles[] = {
        {-1, 0, -0.8f},    {320, 0, -0.8f},    {0, 576, -0.8f},   {69, 400, -0.2f},    {68, 400, -0.4f},
        {67, 400, -0.6f},  {66, 400, -0.8f},   {60, 400, -0.6f},  {150, 400, 0.5f},    {71, 496, 0.2f},
        {40, 475, -0.25f}, {155, 510, -0.25f}, {150, 507, -0.4f}, {0, 0, -0.8f},       {57, 71, 0.5f},
        {58, 60, -0.2f},   {59, 60, -0.4f},    {160, 515, 0.2f},  {kI32Max, 0, -0.8f},
    };
    for (const auto& c : tiles)
        EXPECT_EQ(tile_height(c.x, c.y), c.h) << c.x << "," << c.y;
    EXPECT_EQ(tile_height(67, 400), 3.0f * -0.25f * 0.8f);  // the depth formula's own rounding

    // A map of 320 by 576 tiles has 321 by 577 vertices, so (320, 576) is still on the grid and
    // (321, 0) is not. Vertex 70 lies between a water tile and a land tile and takes the water's
    // -0.2.
    const struct {
        int32_t vx, vy;
        float h;
    } vertices[] = {
        {0, 0, -0.8f},   {320, 576, -0.8f}, {321, 0, -0.8f},           {0, -1, -0.8f},
        {43, 476, 0.2f}, {150, 400, 0.5f},  {70, 400, -0.2f},          {71, 400, 0.5f},
        {60, 496, 0.2f}, {42, 476, 0.2f},   {kI32Min, kI32Max, -0.8f},
    };
    for (const auto& c : vertices)
        EXPECT_EQ(vertex_height(c.vx, c.vy), c.h) << c.vx << "," << c.vy;

    // Every vertex on the outline of a bridge stays at deck height or above.
    for (const Rect& b : BRIDGES) {
        // The bounds are inclusive because a bridge of w tiles has w + 1 vertices across it.
        for (int32_t vx = b.x; vx <= b.x + b.w; ++vx) {
            for (int32_t vy = b.y; vy <= b.y + b.h; ++vy)
                EXPECT_GE(vertex_height(vx, vy), 0.2f) << vx << "," << vy;
        }
    }
    // Pinned sums of every tile and vertex height: any change of a height rule shows up here.
    double tile_sum = 0, vertex_sum = 0;
    // Summed in double, so that rounding over more than 180000 floats stays well inside the
    // tolerance of 0.01.
    for (float h : baked().tile_heights)
        tile_sum += h;
    for (float h : baked().vertex_heights)
        vertex_sum += h;
    EXPECT_NEAR(tile_sum, -69335.0015, 0.01);
    EXPECT_NEAR(vertex_sum, -72389.0015, 0.01);
}

TEST(MapHeights, GroundHeight) {
    for (int32_t vy = 0; vy <= HEIGHT; vy += 7) {
        for (int32_t vx = 0; vx <= WIDTH; vx += 5) {
            // On whole coordinates there is nothing to blend, so the result must equal the vertex
            // height exactly and not just closely.
            ASSERT_EQ(ground_height(float(vx), float(vy)), vertex_height(vx, vy)) << vx << "," << vy;
        }
    }
    // Half-way between two vertices of different heights.
    EXPECT_FLOAT_EQ(ground_height(70.5f, 400.0f), 0.5f * (-0.2f + 0.5f));
    // Moving half a tile down changes nothing, because the vertices one row below have the same
    // two heights; the result is 0.15 both times.
    EXPECT_FLOAT_EQ(ground_height(70.5f, 400.5f), 0.5f * (-0.2f + 0.5f));
    // Past the last vertex column the blend goes to the off-grid height.
    EXPECT_FLOAT_EQ(ground_height(320.5f, 100.0f), 0.5f * (vertex_height(320, 100) + -0.8f));
    EXPECT_EQ(ground_height(-5.25f, -3.5f), -0.8f);
    // Any float gives a finite height; NaN counts as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN is replaced for each coordinate on its own: the next line keeps y = 400 and only x
    // becomes 0.
    EXPECT_EQ(ground_height(nan, nan), vertex_height(0, 0));
    EXPECT_EQ(ground_height(nan, 400.0f), vertex_height(0, 400));
    // 2147483520 is the largest float that still fits in int32_t and 2147483648 the first that
    // does not. Converting a float beyond the range to an integer is undefined in C++, so the list
    // probes both sides of that limit.
    for (float v : {inf, -inf, 1e30f, -1e30f, 2147483520.0f, 2147483648.0f, -2147483648.0f, 3e9f, -3e9f}) {
        EXPECT_EQ(ground_height(v, 10.0f), -0.8f) << v;
        EXPECT_EQ(ground_height(150.0f, v), -0.8f) << v;
        EXPECT_EQ(ground_height(v, v), -0.8f) << v;
    }
}

// Feeds fixed 32-bit outputs, so the draw's use of the top three bits can be checked.
struct Scripted {
    using result_type = uint32_t;
    // Together with result_type, min and max let this struct stand in wherever a standard random
    // generator is accepted.
    static constexpr uint32_t min() { return 0; }
    static constexpr uint32_t max() { return 0xFFFFFFFFu; }
    std::vector<uint32_t> values;
    size_t next = 0;
    // at throws once the script runs out, so a draw that takes more numbers than planned fails the
    // test.
    uint32_t operator()() { return values.at(next++); }
};

TEST(MapPlaza, RandomPathPatchTile) {
    // The top three bits give an offset from 0 to 7, x first and then y. 0xE0000000 gives 7, so x
    // = 156 + 7 = 163; 0x3FFFFFFF gives 1, so y = 494 + 1 = 495. The lower bits are set
    // differently to show that they do not count.
    Scripted s{{0xE0000000u, 0x3FFFFFFFu, 0x1FFFFFFFu, 0xFFFFFFFFu}};
    EXPECT_EQ(random_path_patch_tile(s), (TilePos{163, 495}));
    EXPECT_EQ(random_path_patch_tile(s), (TilePos{156, 501}));
    EXPECT_EQ(s.next, 4u);
    // A fixed seed makes the run repeatable, and 2000 draws are plenty to hit each of the 64 plaza
    // tiles at least once.
    std::mt19937 rng(3);
    std::set<TilePos> seen;
    for (int i = 0; i < 2000; ++i) {
        const TilePos t = random_path_patch_tile(rng);
        EXPECT_EQ(tile_kind(t.x, t.y), TK::Road);
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 64u);
    // A generator with 64-bit output must work too, and its result must still fall within the
    // plaza.
    std::mt19937_64 rng64(3);
    const TilePos t = random_path_patch_tile(rng64);
    EXPECT_TRUE(t.x >= 156 && t.x <= 163 && t.y >= 494 && t.y <= 501);
}

// ---- houses ----

TEST(Houses, FootprintAndRing) {
    using V = std::vector<TilePos>;
    // Tiles come column by column: x in the outer loop, y in the inner one. The comparison depends
    // on that order.
    EXPECT_EQ(house_footprint(100, 400, 3, 2).to_vector(),
              (V{{100, 400}, {100, 401}, {101, 400}, {101, 401}, {102, 400}, {102, 401}}));
    const V ring = house_ring(100, 400, 3, 2).to_vector();
    EXPECT_EQ(ring, (V{{99, 399},
                       {99, 400},
                       {99, 401},
                       {99, 402},
                       {100, 399},
                       {100, 402},
                       {101, 399},
                       {101, 402},
                       {102, 399},
                       {102, 402},
                       {103, 399},
                       {103, 400},
                       {103, 401},
                       {103, 402}}));
    for (auto [w, h] : {std::pair{2, 3}, {3, 2}, {4, 6}, {6, 4}, {7, 4}, {4, 7}, {1, 1}}) {
        // Two sides of w, two of h and four corners: a 3 by 2 house has 6 + 4 + 4 = 14 ring tiles.
        EXPECT_EQ(house_ring(10, 20, w, h).to_vector().size(), size_t(2 * w + 2 * h + 4));
        EXPECT_EQ(house_footprint(10, 20, w, h).to_vector().size(), size_t(w * h));
    }
    // Covering means footprint plus ring, here x from 99 to 103 and y from 399 to 402. The
    // footprint test alone stops at x = 102.
    EXPECT_TRUE(house_covers(100, 400, 3, 2, 103, 402));
    EXPECT_FALSE(house_covers(100, 400, 3, 2, 104, 402));
    EXPECT_TRUE(house_covers(100, 400, 3, 2, 99, 399));
    EXPECT_FALSE(house_footprint_contains(100, 400, 3, 2, 103, 401));
    EXPECT_TRUE(house_footprint_contains(100, 400, 3, 2, 102, 401));
    // Empty and degenerate sizes.
    EXPECT_TRUE(house_footprint(5, 5, 0, 3).to_vector().empty());
    EXPECT_TRUE(house_footprint(5, 5, -4, 3).to_vector().empty());
    // At size 0 the ring still spans 4 to 5 both ways, giving its four corners. A width of -3 puts
    // the right edge left of the left one, so nothing remains.
    EXPECT_EQ(house_ring(5, 5, 0, 0).to_vector(), (V{{4, 4}, {4, 5}, {5, 4}, {5, 5}}));
    EXPECT_TRUE(house_ring(5, 5, -3, 2).to_vector().empty());
    // Sums beyond the 32-bit range neither overflow nor produce tiles that cannot be named.
    EXPECT_EQ(house_ring(kI32Max, 0, 1, 1).to_vector(),
              (V{{kI32Max - 1, -1}, {kI32Max - 1, 0}, {kI32Max - 1, 1}, {kI32Max, -1}, {kI32Max, 1}}));
    EXPECT_TRUE(house_covers(kI32Max, kI32Max, kI32Max, kI32Max, kI32Max, kI32Max));
    EXPECT_FALSE(house_covers(kI32Min, kI32Min, kI32Min, kI32Min, 0, 0));
    // If the right edge wrapped round, the smallest x would wrongly appear to be inside.
    EXPECT_FALSE(house_footprint_contains(kI32Max, 0, kI32Max, 1, kI32Min, 0));
}

TEST(Houses, RoadAt) {
    const std::vector<HouseRect> houses = {{100, 400, 3, 2}, {200, 450, 2, 3}};
    EXPECT_TRUE(is_road_at(160, 496, {}));
    EXPECT_FALSE(is_road_at(56, 496, {}));  // bridges are not road
    EXPECT_FALSE(is_road_at(100, 400, {}));
    // A house's ring counts as road, so one house can give access to the next.
    EXPECT_TRUE(is_road_at(99, 400, houses));
    EXPECT_TRUE(is_road_at(202, 453, houses));
    EXPECT_FALSE(is_road_at(100, 400, houses));  // a footprint is not road
    EXPECT_FALSE(is_road_at(104, 400, houses));
    EXPECT_TRUE(is_road_at(-1, -1, std::vector<HouseRect>{{0, 0, 2, 2}}));  // rings reach off the map
    EXPECT_FALSE(is_road_at(kI32Min, kI32Max, houses));
}

TEST(Houses, SpotValid) {
    using H = std::vector<HouseRect>;
    const H none;
    const H beside = {{103, 498, 2, 3}};     // its ring shares a column with the ring of (100, 498)
    const H under_ring = {{98, 499, 2, 3}};  // its footprint lies under the ring of (100, 498)
    const H placed = {{100, 498, 2, 3}};
    // A spot needs a positive size, a footprint wholly on Grass, the spawn tile (162, 502) outside
    // footprint and ring, and a road tile in the ring. The main road is rows 496 and 497, so a
    // house at y = 498 touches it and one at 499 does not. Rings may overlap each other, but a
    // footprint may not lie under another house's ring. Bridges do not count as road.
    const struct {
        const char* what;
        int32_t tx, ty, w, h;
        const H* others;
        bool valid;
    } cases[] = {
        {"house south of the road", 100, 498, 2, 3, &none, true},
        {"house facing east", 100, 498, 3, 2, &none, true},
        {"house north of the road", 100, 493, 2, 3, &none, true},
        {"tavern south", 100, 498, 7, 4, &none, true},
        {"tavern east reaches the sand", 100, 498, 4, 7, &none, false},
        {"chapel east north of the road", 100, 492, 6, 4, &none, true},
        {"chapel south north of the road", 100, 490, 4, 6, &none, true},
        {"on the road", 100, 496, 2, 3, &none, false},
        {"on the sand rim", 100, 503, 2, 3, &none, false},
        {"in the water", 62, 300, 2, 3, &none, false},
        {"grass far from any road", 100, 400, 2, 3, &none, false},
        {"a gap of one tile to the road", 100, 499, 2, 3, &none, false},
        {"off the map", -1, 0, 2, 3, &none, false},
        {"bottom right corner", 318, 574, 2, 3, &none, false},
        {"spawn tile in the ring", 163, 502, 3, 2, &none, false},
        {"spawn tile in the footprint", 161, 502, 2, 3, &none, false},
        {"ring touches the spawn corner", 163, 503, 2, 3, &none, false},
        {"clear of the spawn tile", 164, 500, 2, 3, &none, true},
        {"rings overlap", 100, 498, 2, 3, &beside, true},
        {"footprint under the ring", 100, 498, 2, 3, &under_ring, false},
        {"same spot as a house", 100, 498, 2, 3, &placed, false},
        {"footprints overlap", 101, 498, 2, 3, &placed, false},
        {"footprint on another ring", 102, 498, 2, 3, &placed, false},
        {"road reached through another ring", 103, 499, 2, 3, &placed, true},
        {"that spot alone", 103, 499, 2, 3, &none, false},
        {"south island beside the bridge only", 161, 526, 2, 2, &none, false},
        {"south island touching its road", 161, 526, 2, 3, &none, true},
        {"plot grass beside a bridge end", 44, 484, 2, 3, &none, false},
        {"empty width", 100, 498, 0, 3, &none, false},
        {"empty height", 100, 498, 2, 0, &none, false},
        {"negative size", 100, 498, -2, -3, &none, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(house_spot_valid(c.tx, c.ty, c.w, c.h, *c.others), c.valid) << c.what;
    }
}

// Each refusal ends at the first tile off the map or off grass, never walking 2^31 tiles.
TEST(Houses, SpotValidExtremeArguments) {
    // House rectangles with huge and negative sizes, to show that the list of other houses can
    // hold such values without upsetting the answer.
    const std::vector<HouseRect> odd = {
        {kI32Max, kI32Max, kI32Max, kI32Max}, {kI32Min, kI32Min, -5, kI32Max}, {0, 0, kI32Min, kI32Min}};
    // The case of width 2 and maximum height starts on good grass and is refused at the sand in
    // row 504; a size below 1 is refused whatever the position.
    const struct {
        int32_t tx, ty, w, h;
    } cases[] = {
        {kI32Max, kI32Max, kI32Max, kI32Max},
        {kI32Min, kI32Min, kI32Max, kI32Max},
        {100, 498, 2, kI32Max},
        {100, 498, kI32Max, 3},
        {0, 0, 1, kI32Max},
        {100, 498, kI32Min, 3},
        {100, 498, 1, kI32Min},
        {-10, 498, kI32Max, kI32Max},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(house_spot_valid(c.tx, c.ty, c.w, c.h, {}))
            << c.tx << " " << c.ty << " " << c.w << " " << c.h;
        // Repeats the refusal with the odd rectangles present, so their extreme sums are combined
        // with extreme arguments.
        EXPECT_FALSE(house_spot_valid(c.tx, c.ty, c.w, c.h, odd));
    }
    // The odd rectangles neither block nor enable an ordinary spot.
    EXPECT_TRUE(house_spot_valid(100, 498, 2, 3, odd));
}

}  // namespace
