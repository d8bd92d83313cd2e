#pragma once
// The fixed island map: tile kinds, heights and props, computed once from rules rather than loaded,
// and the house footprint and placement rules over it. Every query is pure and thread-safe; off the
// map they give water, no prop and the height -0.8.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shared/src/random.hpp"

namespace shared::map {

inline constexpr int32_t WIDTH = 320;
inline constexpr int32_t HEIGHT = 576;
inline constexpr float kOffMapHeight = -0.8f;

enum class TileKind : uint8_t {
    Water,
    Grass,
    Road,
    Desert,
    Sand,
    Bridge,
    DeadGrass,
    DarkMoss,
    Crag,
    Ash,
    Snow,
    Crypt,
};
inline constexpr int kTileKindCount = 12;

enum class PropKind : uint8_t { Tree, Boulder };

struct TilePos {
    int32_t x = 0;
    int32_t y = 0;
    auto operator<=>(const TilePos&) const = default;
};

// Covers x <= tx < x + w, y <= ty < y + h.
struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const Rect&) const = default;
};

struct Plot {
    int32_t x = 0;  // corner of the 30 x 30 plot
    int32_t y = 0;
    uint8_t row = 0;  // 0 beside the main road .. 11 farthest away
    bool operator==(const Plot&) const = default;
};

namespace detail {
// The plot-to-plot bridges and channels repeat every 40 tiles up both columns.
constexpr std::array<int32_t, 11> kColumnSteps = {470, 430, 390, 350, 310, 270, 230, 190, 150, 110, 70};
constexpr std::array<Rect, 25> make_bridges() {
    std::array<Rect, 25> b{};
    b[0] = {56, 496, 16, 2};
    b[1] = {248, 496, 16, 2};
    for (size_t i = 0; i < kColumnSteps.size(); ++i) {
        b[2 + 2 * i] = {42, kColumnSteps[i], 2, 14};
        b[3 + 2 * i] = {276, kColumnSteps[i], 2, 14};
    }
    b[24] = {159, 504, 2, 22};
    return b;
}
constexpr std::array<Rect, 25> make_channels() {
    std::array<Rect, 25> c{};
    c[0] = {56, 494, 16, 6};
    c[1] = {248, 494, 16, 6};
    for (size_t i = 0; i < kColumnSteps.size(); ++i) {
        c[2 + i] = {39, kColumnSteps[i] + 1, 8, 13};
        c[13 + i] = {273, kColumnSteps[i] + 1, 8, 13};
    }
    c[24] = {154, 504, 12, 22};
    return c;
}
constexpr std::array<Plot, 24> make_plots() {
    std::array<Plot, 24> p{};
    for (int32_t r = 0; r < 12; ++r) {
        p[2 * r] = {28, 482 - 40 * r, static_cast<uint8_t>(r)};
        p[2 * r + 1] = {262, 482 - 40 * r, static_cast<uint8_t>(r)};
    }
    return p;
}
}  // namespace detail

inline constexpr std::array<Rect, 25> BRIDGES = detail::make_bridges();
// Water of a fixed depth around the bridges.
inline constexpr std::array<Rect, 25> CHANNELS = detail::make_channels();
inline constexpr std::array<Plot, 24> PLOTS = detail::make_plots();
inline constexpr TilePos SPAWN_TILE = {162, 502};

// Per-tile arrays are row by row (y * WIDTH + x); vertices sit at tile corners, (WIDTH + 1) per row.
struct BakedMap {
    std::vector<TileKind> tiles;
    std::vector<std::optional<PropKind>> props;
    std::vector<float> tile_heights;
    std::vector<float> vertex_heights;
};

// The one baked map, built on first use and read-only afterwards.
const BakedMap& baked();

TileKind tile_kind(int32_t x, int32_t y);
float tile_height(int32_t x, int32_t y);
float vertex_height(int32_t vx, int32_t vy);
// Bilinear blend of the four vertices around a world position. Any float is accepted: NaN counts as 0
// and positions beyond the integer range read the off-map height.
float ground_height(float x, float y);
std::optional<PropKind> prop_at(int32_t x, int32_t y);
// Row y, column x holds tile_kind(x, y).
std::vector<std::vector<TileKind>> generate_island();

// A random tile of the 8 x 8 plaza: two draws, each keeping the top three bits of a 32-bit output.
template <class G>
TilePos random_path_patch_tile(G& rng) {
    const auto u = static_cast<int32_t>(random::next_u32(rng) >> 29);
    const auto v = static_cast<int32_t>(random::next_u32(rng) >> 29);
    return {156 + u, 494 + v};
}

// ---- houses ----

// A house's rectangle: placement tile (lowest x and y) and footprint size.
struct HouseRect {
    int32_t tx = 0;
    int32_t ty = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const HouseRect&) const = default;
};

// Tiles of a rectangle, x ascending outer and y ascending inner, minus an optional hole; walked
// lazily, so no size of footprint allocates. Tiles beyond the 32-bit range are left out. Iterators
// point into the range: keep the range alive while walking it (a range-for over a call does).
class TileRange {
public:
    class iterator {
    public:
        using value_type = TilePos;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        TilePos operator*() const { return {static_cast<int32_t>(x_), static_cast<int32_t>(y_)}; }
        iterator& operator++();
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return x_ == o.x_ && y_ == o.y_; }

    private:
        friend class TileRange;
        iterator(const TileRange* r, int64_t x, int64_t y) : r_(r), x_(x), y_(y) {}
        void skip_hole();
        const TileRange* r_ = nullptr;
        int64_t x_ = 0;
        int64_t y_ = 0;
    };

    // Inclusive bounds; the hole is empty when hx0 > hx1 or hy0 > hy1.
    TileRange(int64_t x0, int64_t x1, int64_t y0, int64_t y1, int64_t hx0, int64_t hx1, int64_t hy0,
              int64_t hy1);
    iterator begin() const;
    iterator end() const { return {this, x1_ + 1, y0_}; }
    std::vector<TilePos> to_vector() const;

private:
    bool in_hole(int64_t x, int64_t y) const { return x >= hx0_ && x <= hx1_ && y >= hy0_ && y <= hy1_; }
    int64_t x0_, x1_, y0_, y1_;
    int64_t hx0_, hx1_, hy0_, hy1_;
};

// The w x h tiles of the footprint.
TileRange house_footprint(int32_t tx, int32_t ty, int32_t w, int32_t h);
// The one-tile ring around the footprint (2w + 2h + 4 tiles), paved and counted as road.
TileRange house_ring(int32_t tx, int32_t ty, int32_t w, int32_t h);
// Footprint or ring.
bool house_covers(int32_t tx, int32_t ty, int32_t w, int32_t h, int32_t x, int32_t y);
bool house_footprint_contains(int32_t tx, int32_t ty, int32_t w, int32_t h, int32_t x, int32_t y);
// A road tile of the map or a ring tile of one of the houses.
bool is_road_at(int32_t x, int32_t y, std::span<const HouseRect> houses);
// Whether a house may stand there: on grass, clear of other houses and their rings, off the spawn
// tile, and touching the road network through its own ring.
bool house_spot_valid(int32_t tx, int32_t ty, int32_t w, int32_t h, std::span<const HouseRect> others);

}  // namespace shared::map
