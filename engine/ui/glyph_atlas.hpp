#pragma once
// One-channel texture of rasterised glyphs, packed in shelves, filled on demand. The renderer uploads
// it again whenever `version()` moves.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/ui/text.hpp"

namespace engine::ui {

struct GlyphSlot {
    glm::ivec2 origin{0};   // top left texel in the atlas
    glm::ivec2 size{0};     // texels; zero for blank glyphs such as spaces
    glm::ivec2 bearing{0};  // from the pen position to the bitmap's top left, y down
};

class GlyphAtlas {
public:
    explicit GlyphAtlas(const Font& font, int size = 1024)
        : font_(font), size_(size), pixels_(size * size, 0) {}

    // The glyph at a pixel size (sizes are kept to 1/64 px). Null when the atlas is full.
    const GlyphSlot* get(std::uint32_t glyph, float size_px);

    int size() const { return size_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    std::uint64_t version() const { return version_; }

private:
    const Font& font_;
    int size_;
    std::vector<std::uint8_t> pixels_;
    std::unordered_map<std::uint64_t, GlyphSlot> slots_;
    int shelf_y_ = 0, shelf_h_ = 0, cursor_x_ = 0;
    std::uint64_t version_ = 0;
};

}  // namespace engine::ui
