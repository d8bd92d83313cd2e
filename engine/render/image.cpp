/*
 * Fills CPU images with a single colour and encodes their pixels as PNG, handing write failures
 * back as a readable text in the Result.
 */
#include "engine/render/image.hpp"

#include <stb_image_write.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace engine::render {

ImageData ImageData::solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    ImageData img;
    img.width = width;
    img.height = height;
    img.rgba.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = r;
        img.rgba[i + 1] = g;
        img.rgba[i + 2] = b;
        img.rgba[i + 3] = a;
    }
    return img;
}

Result<bool> write_png(const std::string& path, const ImageData& image) {
    // Widening to size_t keeps the product from wrapping in 32 bits. A short buffer is refused
    // because the encoder would read past its end.
    if (image.width == 0 || image.height == 0 || image.rgba.size() < size_t(image.width) * image.height * 4)
        return base::err(fmt::format("Cannot write {}: the image is empty.", path));
    // Cleared first so an error left by an earlier call is not reported as this one's cause.
    errno = 0;
    int ok = stbi_write_png(path.c_str(), int(image.width), int(image.height), 4, image.rgba.data(),
                            int(image.width * 4));
    if (!ok)
        return base::err(
            fmt::format("Cannot write {}: {}", path, errno ? std::strerror(errno) : "write failed"));
    return true;
}

}  // namespace engine::render
