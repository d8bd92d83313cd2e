/*
 * Turns encoded image bytes into RGBA8 pixels through stb_image, with failures returned as text
 * beside an empty image.
 */
#include "engine/assets/image.hpp"

#include <climits>

#include <stb_image.h>

namespace engine::assets {

SamplerDescriptor SamplerDescriptor::repeat() {
    SamplerDescriptor d;
    d.address_mode_u = AddressMode::Repeat;
    d.address_mode_v = AddressMode::Repeat;
    return d;
}

std::uint32_t Image::rgba(std::uint32_t x, std::uint32_t y) const {
    // Widened before the multiplication so that a large image does not wrap at 32 bits. With width
    // 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
    std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return std::uint32_t(pixels[i]) << 24 | std::uint32_t(pixels[i + 1]) << 16 |
           std::uint32_t(pixels[i + 2]) << 8 | std::uint32_t(pixels[i + 3]);
}

ImageResult decode_image(std::span<const std::uint8_t> bytes, const ImageSettings& settings) {
    if (bytes.empty()) return {std::nullopt, "empty file"};
    // stb takes the length as an int, which a larger size would not fit.
    if (bytes.size() > INT_MAX) return {std::nullopt, "file too large"};
    int w = 0, h = 0, channels = 0;
    // The final 4 forces four channels whatever the file stores, so the buffer holds w * h * 4
    // bytes.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!data) {
        const char* why = stbi_failure_reason();
        return {std::nullopt, std::string("cannot decode image: ") + (why ? why : "unknown format")};
    }
    Image img;
    img.width = static_cast<std::uint32_t>(w);
    img.height = static_cast<std::uint32_t>(h);
    img.srgb = settings.srgb;
    img.sampler = settings.sampler;
    img.pixels.assign(data, data + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(data);
    return {std::move(img), {}};
}

}  // namespace engine::assets
