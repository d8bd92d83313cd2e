// House footprints, rings and the placement rule.
#include <algorithm>
#include <limits>

#include "shared/src/map.hpp"

namespace shared::map {

namespace {

constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

// Sums such as tx + w are taken in 64 bits, so no argument overflows.
bool covers(const HouseRect& r, int64_t x, int64_t y) {
    return x >= int64_t{r.tx} - 1 && x <= int64_t{r.tx} + r.w && y >= int64_t{r.ty} - 1 &&
           y <= int64_t{r.ty} + r.h;
}

bool in_footprint(const HouseRect& r, int64_t x, int64_t y) {
    return x >= r.tx && x < int64_t{r.tx} + r.w && y >= r.ty && y < int64_t{r.ty} + r.h;
}

bool in_ring(const HouseRect& r, int64_t x, int64_t y) {
    return covers(r, x, y) && !in_footprint(r, x, y);
}

}  // namespace

TileRange::TileRange(int64_t x0, int64_t x1, int64_t y0, int64_t y1, int64_t hx0, int64_t hx1, int64_t hy0,
                     int64_t hy1)
    : x0_(std::max(x0, kI32Min)),
      x1_(std::min(x1, kI32Max)),
      y0_(std::max(y0, kI32Min)),
      y1_(std::min(y1, kI32Max)),
      hx0_(hx0),
      hx1_(hx1),
      hy0_(hy0),
      hy1_(hy1) {}

TileRange::iterator TileRange::begin() const {
    if (x0_ > x1_ || y0_ > y1_) return end();
    iterator it(this, x0_, y0_);
    it.skip_hole();
    return it;
}

void TileRange::iterator::skip_hole() {
    while (x_ <= r_->x1_ && r_->in_hole(x_, y_)) {
        y_ = r_->hy1_ + 1;
        if (y_ > r_->y1_) {
            ++x_;
            y_ = r_->y0_;
        }
    }
}

TileRange::iterator& TileRange::iterator::operator++() {
    if (++y_ > r_->y1_) {
        ++x_;
        y_ = r_->y0_;
    }
    skip_hole();
    return *this;
}

std::vector<TilePos> TileRange::to_vector() const {
    std::vector<TilePos> out;
    for (TilePos t : *this)
        out.push_back(t);
    return out;
}

TileRange house_footprint(int32_t tx, int32_t ty, int32_t w, int32_t h) {
    return {tx, int64_t{tx} + w - 1, ty, int64_t{ty} + h - 1, 1, 0, 1, 0};
}

TileRange house_ring(int32_t tx, int32_t ty, int32_t w, int32_t h) {
    return {
        int64_t{tx} - 1,    int64_t{tx} + w, int64_t{ty} - 1, int64_t{ty} + h, tx, int64_t{tx} + w - 1, ty,
        int64_t{ty} + h - 1};
}

bool house_covers(int32_t tx, int32_t ty, int32_t w, int32_t h, int32_t x, int32_t y) {
    return covers({tx, ty, w, h}, x, y);
}

bool house_footprint_contains(int32_t tx, int32_t ty, int32_t w, int32_t h, int32_t x, int32_t y) {
    return in_footprint({tx, ty, w, h}, x, y);
}

bool is_road_at(int32_t x, int32_t y, std::span<const HouseRect> houses) {
    if (tile_kind(x, y) == TileKind::Road) return true;  // off the map this is water
    return std::any_of(houses.begin(), houses.end(), [&](const HouseRect& r) { return in_ring(r, x, y); });
}

bool house_spot_valid(int32_t tx, int32_t ty, int32_t w, int32_t h, std::span<const HouseRect> others) {
    const HouseRect self{tx, ty, w, h};
    // Every step below can only refuse, and an empty footprint is refused in the end anyway: deciding
    // it first keeps a degenerate, very long ring from being walked for nothing.
    if (w <= 0 || h <= 0) return false;
    if (covers(self, SPAWN_TILE.x, SPAWN_TILE.y)) return false;
    // A footprint tile off the map stops the walk, so even a huge footprint costs at most one map's worth.
    for (const TilePos t : house_footprint(tx, ty, w, h)) {
        if (tile_kind(t.x, t.y) != TileKind::Grass) return false;  // off the map: water
        for (const HouseRect& o : others) {
            if (covers(o, t.x, t.y)) return false;
        }
    }
    for (const TilePos t : house_ring(tx, ty, w, h)) {
        for (const HouseRect& o : others) {
            if (in_footprint(o, t.x, t.y)) return false;
        }
    }
    for (const TilePos t : house_footprint(tx, ty, w, h)) {
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                // Footprint tiles are on the map here, so the neighbours fit in 32 bits.
                if (is_road_at(t.x + dx, t.y + dy, others)) return true;
            }
        }
    }
    return false;
}

}  // namespace shared::map
