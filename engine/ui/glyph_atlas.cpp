/*
 * Finds or creates the atlas slot of a glyph at a size. New bitmaps go left to right on a shelf as
 * high as its tallest glyph, and a new shelf starts below when the row is full. Slots are never
 * freed.
 */
#include "engine/ui/glyph_atlas.hpp"

#include <algorithm>
#include <cmath>

namespace engine::ui {

const GlyphSlot* GlyphAtlas::get(std::uint32_t glyph, float size_px) {
    // The size in 1/64 px fills the upper half of the key, the glyph the lower: 16 px gives 1024,
    // and 16.005 px shares that slot.
    const auto size_key = static_cast<std::uint64_t>(std::lround(std::max(0.0f, size_px) * 64.0f));
    const std::uint64_t key = (size_key << 32) | glyph;
    if (auto it = slots_.find(key); it != slots_.end()) return &it->second;

    const Font::Bitmap bm = font_.rasterize(glyph, size_px);
    GlyphSlot slot;
    slot.bearing = bm.bearing;
    if (bm.width > 0 && bm.height > 0) {
        // One texel of padding keeps neighbours out of bilinear samples.
        const int w = bm.width + 1, h = bm.height + 1;
        if (w > size_ || h > size_) return nullptr;
        if (cursor_x_ + w > size_) {
            shelf_y_ += shelf_h_;
            shelf_h_ = 0;
            cursor_x_ = 0;
        }
        if (shelf_y_ + h > size_) return nullptr;
        slot.origin = {cursor_x_, shelf_y_};
        slot.size = {bm.width, bm.height};
        for (int y = 0; y < bm.height; ++y)
            std::copy_n(bm.pixels.begin() + y * bm.width, bm.width,
                        pixels_.begin() + (shelf_y_ + y) * size_ + cursor_x_);
        cursor_x_ += w;
        shelf_h_ = std::max(shelf_h_, h);
        ++version_;
    }
    // Blank glyphs are stored too, without moving the version. The pointer survives later
    // insertions, since unordered_map does not move its elements.
    return &slots_.emplace(key, slot).first->second;
}

}  // namespace engine::ui
