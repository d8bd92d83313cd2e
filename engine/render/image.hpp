#pragma once
// CPU-side RGBA8 images: texture sources, read-backs and screenshots.
#include "engine/render/result.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace engine::render {

struct SamplerDesc {
    bool linear = true;  // else nearest
    bool repeat = true;  // else clamp to edge
    bool operator==(const SamplerDesc&) const = default;
};

// Colour formats of render targets.
enum class TargetFormat { Rgba8Srgb, Bgra8Srgb, Rgba8Unorm };

struct ImageData {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // row by row from the top, 4 bytes per pixel
    bool srgb = true;           // colour data; false for data textures (normals, masks)

    const uint8_t* pixel(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
    static ImageData solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
};

// Writes a PNG file; an error text when the file cannot be written.
Result<bool> write_png(const std::string& path, const ImageData& image);

}  // namespace engine::render
