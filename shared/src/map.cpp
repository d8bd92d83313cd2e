/*
 * Works out the island from coordinate rules and answers point queries from the stored result. A
 * single bake runs in stages that feed one another: a kind for each tile, then props chosen from
 * the kinds, then tile heights, then corner heights taken from the tiles that meet there. The
 * first query to reach the shared map triggers the bake, and later ones index its arrays. Queries
 * test their bounds before indexing, because the arrays hold no off-map entries.
 */
#include "shared/src/map.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace shared::map {

namespace {

constexpr int32_t kVw = WIDTH + 1;   // vertices per row
constexpr int32_t kVh = HEIGHT + 1;  // vertex rows

bool inside(const Rect& r, int32_t x, int32_t y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// The first matching rule wins, so the order matters. Bridges come before plots and islands
// because their ends lie on the shores: the bridge at y 470 to 483 covers two rows of the plot
// ending at 471 and two of the one starting at 482, which would otherwise turn to sand.
TileKind kind_rule(int32_t x, int32_t y) {
    if (x >= 156 && x <= 163 && y >= 494 && y <= 501) return TileKind::Road;  // plaza
    if ((y == 496 || y == 497) && ((x >= 72 && x <= 155) || (x >= 164 && x <= 247))) return TileKind::Road;
    for (const Rect& b : BRIDGES) {
        if (inside(b, x, y)) return TileKind::Bridge;
    }
    if (x <= 27) return TileKind::Water;
    for (const Plot& p : PLOTS) {
        if (x < p.x || x > p.x + 29 || y < p.y || y > p.y + 29) continue;
        const int32_t lx = x - p.x;
        const int32_t ly = y - p.y;
        if (std::min({lx, ly, 29 - lx, 29 - ly}) < 2) return TileKind::Sand;
        if (lx >= 10 && lx <= 19 && ly >= 10 && ly <= 19) return TileKind::Desert;
        // Rows 6 to 11 are used directly as enumerator values, row 6 giving DeadGrass and row 11
        // Crypt, so reordering TileKind changes the terrain here.
        return p.row <= 5 ? TileKind::Grass : static_cast<TileKind>(p.row);
    }
    if (x >= 136 && x <= 183 && y >= 524 && y <= 559) {  // south island
        if (std::min({x - 136, 183 - x, y - 524, 559 - y}) < 2) return TileKind::Sand;
        if (y >= 529 && y <= 532 && x >= 139) return TileKind::Road;
        return TileKind::Grass;
    }
    // Distance inward from the frame x 64 to 255, y 320 to 511, negative outside it. At y 400, x
    // 69 gives 5 and is water, x 70 gives 6 and is sand, x 72 gives 8 and is grass.
    const int32_t d = std::min({x - 64, 255 - x, y - 320, 511 - y});  // main island
    if (d >= 6) return d < 8 ? TileKind::Sand : TileKind::Grass;
    return TileKind::Water;
}

// A fixed hash of the tile decides its prop, so every holder of the map agrees without exchanging them.
std::optional<PropKind> prop_rule(int32_t x, int32_t y, TileKind kind) {
    if (TilePos{x, y} == SPAWN_TILE) return std::nullopt;
    if (x >= 135 && x <= 184 && y >= 523 && y <= 560) return std::nullopt;  // south island and its border
    const uint32_t hash = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
    // |hash| of the hash read as signed 32-bit, taken as unsigned so that the most negative value works.
    const uint32_t magnitude = (hash & 0x80000000u) ? 0u - hash : hash;
    // The value runs from 0 to 999 and the limits below are inclusive, so on grass 14 values in a
    // thousand give a tree and the next 14 a boulder.
    const uint32_t v = magnitude % 1000;
    switch (kind) {
        case TileKind::Grass:
            if (v <= 13) return PropKind::Tree;
            if (v <= 27) return PropKind::Boulder;
            return std::nullopt;
        case TileKind::Desert:
        case TileKind::Crag:
        case TileKind::Ash:
        case TileKind::Crypt:
            if (v <= 9) return PropKind::Boulder;
            return std::nullopt;
        case TileKind::DeadGrass:
        case TileKind::DarkMoss:
            if (v <= 5) return PropKind::Tree;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Land rectangles for the depth of the sea, inclusive bounds.
struct Land {
    int32_t x0, x1, y0, y1;
};

std::vector<Land> land_rects() {
    // These bounds repeat the land areas of kind_rule, sand included. Change both together, or the
    // sea depth will follow a shoreline that is no longer there.
    std::vector<Land> land = {{70, 249, 326, 505}, {136, 183, 524, 559}};
    for (const Plot& p : PLOTS)
        land.push_back({p.x, p.x + 29, p.y, p.y + 29});
    return land;
}

float water_height(int32_t x, int32_t y, const std::vector<Land>& land) {
    for (const Rect& c : CHANNELS) {
        if (inside(c, x, y)) return -0.25f;
    }
    // Distance to the nearest land, with a diagonal step counting as one. Tile (68, 325) is 2 left
    // of and 1 above the main island, so d is 2 and the height -0.4.
    int32_t d = std::numeric_limits<int32_t>::max();
    for (const Land& l : land) {
        const int32_t gx = std::max({0, l.x0 - x, x - l.x1});
        const int32_t gy = std::max({0, l.y0 - y, y - l.y1});
        d = std::min(d, std::max(gx, gy));
    }
    // From four tiles out the sea stays at -0.8, the same as kOffMapHeight, so the sea floor meets
    // the map edge without a step.
    const int32_t n = std::clamp(d, 1, 4);
    return static_cast<float>(n) * -0.25f * 0.8f;
}

// Reads only its own arrays. Calling baked() or a query built on it from here would re-enter the
// static initialisation still in progress, which is undefined behaviour.
BakedMap bake() {
    BakedMap m;
    const size_t tiles = size_t{WIDTH} * HEIGHT;
    m.tiles.resize(tiles);
    for (int32_t y = 0; y < HEIGHT; ++y) {
        for (int32_t x = 0; x < WIDTH; ++x)
            m.tiles[size_t(y) * WIDTH + x] = kind_rule(x, y);
    }
    m.props.resize(tiles);
    for (int32_t y = 0; y < HEIGHT; ++y) {
        for (int32_t x = 0; x < WIDTH; ++x) {
            const size_t i = size_t(y) * WIDTH + x;
            m.props[i] = prop_rule(x, y, m.tiles[i]);
        }
    }
    const std::vector<Land> land = land_rects();
    m.tile_heights.resize(tiles);
    for (int32_t y = 0; y < HEIGHT; ++y) {
        for (int32_t x = 0; x < WIDTH; ++x) {
            const size_t i = size_t(y) * WIDTH + x;
            const TileKind k = m.tiles[i];
            m.tile_heights[i] = k == TileKind::Bridge  ? 0.2f
                                : k != TileKind::Water ? 0.5f
                                                       : water_height(x, y, land);
        }
    }
    m.vertex_heights.resize(size_t{kVw} * kVh);
    for (int32_t vy = 0; vy < kVh; ++vy) {
        for (int32_t vx = 0; vx < kVw; ++vx) {
            // A corner takes the lowest of its non-bridge tiles, so land slopes down to the water
            // inside the land tile. Infinity survives only when all four tiles are bridge, and
            // then it is not used.
            float lowest_other = std::numeric_limits<float>::infinity();
            int bridges = 0;
            for (const auto [x, y] :
                 {TilePos{vx - 1, vy - 1}, TilePos{vx, vy - 1}, TilePos{vx - 1, vy}, TilePos{vx, vy}}) {
                const bool on_map = x >= 0 && x < WIDTH && y >= 0 && y < HEIGHT;
                const size_t i = on_map ? size_t(y) * WIDTH + x : 0;
                if (on_map && m.tiles[i] == TileKind::Bridge) {
                    ++bridges;
                } else {
                    lowest_other = std::min(lowest_other, on_map ? m.tile_heights[i] : kOffMapHeight);
                }
            }
            // A bridge's outline never dips below its deck.
            const float h = bridges == 0 ? lowest_other : bridges < 4 ? std::max(lowest_other, 0.2f) : 0.2f;
            m.vertex_heights[size_t(vy) * kVw + vx] = h;
        }
    }
    return m;
}

bool on_map(int32_t x, int32_t y) {
    // The cast turns a negative coordinate into a huge one, so one comparison per axis covers both
    // ends.
    return static_cast<uint32_t>(x) < static_cast<uint32_t>(WIDTH) &&
           static_cast<uint32_t>(y) < static_cast<uint32_t>(HEIGHT);
}

// Takes 64-bit indices because ground_height asks for ix + 1, which would overflow 32 bits for a
// saturated cell.
float vertex_at(int64_t vx, int64_t vy) {
    if (vx < 0 || vx >= kVw || vy < 0 || vy >= kVh) return kOffMapHeight;
    return baked().vertex_heights[static_cast<size_t>(vy * kVw + vx)];
}

// floor(v) as a cell index and the position within the cell, for any float. Written without a
// call to floor: this runs for every ground query.
int64_t cell_of(float v, float& frac) {
    constexpr float lo = -2147483648.0f;  // exactly -2^31
    constexpr float hi = 2147483648.0f;   // 2^31, one past the largest int32
    if (v >= lo && v < hi) {
        int64_t i = static_cast<int64_t>(v);  // truncation; exact, as is converting it back
        // Truncation rounds negatives toward zero: -2.25 gives -2, lowered to -3 with a fraction
        // of 0.75. For a tiny negative the fraction can round up to 1, which still lands on the
        // right corner.
        if (static_cast<float>(i) > v) --i;
        frac = v - static_cast<float>(i);
        return i;
    }
    if (std::isnan(v)) {  // NaN counts as 0
        frac = 0.0f;
        return 0;
    }
    // Beyond the integer range the index saturates and the clamp keeps the blend finite.
    const int64_t i = v < lo ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    frac = std::clamp(v - static_cast<float>(i), 0.0f, 1.0f);
    return i;
}

}  // namespace

const BakedMap& baked() {
    // Concurrent first callers wait here until the bake is complete, so none sees a half-filled
    // map.
    static const BakedMap map = bake();
    return map;
}

TileKind tile_kind(int32_t x, int32_t y) {
    if (!on_map(x, y)) return TileKind::Water;
    return baked().tiles[size_t(y) * WIDTH + size_t(x)];
}

float tile_height(int32_t x, int32_t y) {
    if (!on_map(x, y)) return kOffMapHeight;
    return baked().tile_heights[size_t(y) * WIDTH + size_t(x)];
}

// Valid indices run to WIDTH and HEIGHT inclusive, one more than for tiles.
float vertex_height(int32_t vx, int32_t vy) {
    return vertex_at(vx, vy);
}

float ground_height(float x, float y) {
    float fx = 0.0f;
    float fy = 0.0f;
    const int64_t ix = cell_of(x, fx);
    const int64_t iy = cell_of(y, fy);
    float h00, h10, h01, h11;
    // The upper limits are the tile counts, so ix + 1 and iy + 1 still exist on the vertex grid.
    // Cells just outside, such as x = -0.5, take the slower branch and blend edge vertices with
    // the off-map height.
    if (ix >= 0 && ix < WIDTH && iy >= 0 && iy < HEIGHT) {  // all four corners on the vertex grid
        const float* p = baked().vertex_heights.data() + static_cast<size_t>(iy * kVw + ix);
        h00 = p[0];
        h10 = p[1];
        h01 = p[kVw];
        h11 = p[kVw + 1];
    } else {
        h00 = vertex_at(ix, iy);
        h10 = vertex_at(ix + 1, iy);
        h01 = vertex_at(ix, iy + 1);
        h11 = vertex_at(ix + 1, iy + 1);
    }
    // The four weights add up to 1. With fy 0, fx 0.25, h00 0.5 and h10 -0.2 the result is 0.375 -
    // 0.05 = 0.325.
    return h00 * (1.0f - fx) * (1.0f - fy) + h10 * fx * (1.0f - fy) + h01 * (1.0f - fx) * fy + h11 * fx * fy;
}

std::optional<PropKind> prop_at(int32_t x, int32_t y) {
    if (!on_map(x, y)) return std::nullopt;
    return baked().props[size_t(y) * WIDTH + size_t(x)];
}

// Returns a copy, so changes to the rows leave the baked map untouched.
std::vector<std::vector<TileKind>> generate_island() {
    const BakedMap& m = baked();
    std::vector<std::vector<TileKind>> rows(HEIGHT);
    for (int32_t y = 0; y < HEIGHT; ++y) {
        const auto first = m.tiles.begin() + std::ptrdiff_t(y) * WIDTH;
        rows[size_t(y)].assign(first, first + WIDTH);
    }
    return rows;
}

}  // namespace shared::map
