#pragma once
// Decoded images (RGBA8) and the sampler settings a load can ask for.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::assets {

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat, ClampToBorder };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};
enum class BorderColor : std::uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite };

// A full sampler description; the defaults are clamp-to-edge and nearest everywhere.
struct SamplerDescriptor {
    std::string label;
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    std::optional<CompareFunction> compare;
    std::uint16_t anisotropy_clamp = 1;
    std::optional<BorderColor> border_color;

    // Repeats in u and v (w stays clamped), nearest filtering: for textures whose coordinates run past 1.
    static SamplerDescriptor repeat();
    friend bool operator==(const SamplerDescriptor&, const SamplerDescriptor&) = default;
};

// Settings of one image load. No sampler means the renderer's default sampler.
struct ImageSettings {
    std::optional<SamplerDescriptor> sampler;
    bool srgb = true;  // colour textures; false for data such as normal maps
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool srgb = true;
    std::vector<std::uint8_t> pixels;  // RGBA8, rows top to bottom
    std::optional<SamplerDescriptor> sampler;

    // Pixel (x, y) as RGBA; the caller keeps x, y in range.
    std::uint32_t rgba(std::uint32_t x, std::uint32_t y) const;
};

struct [[nodiscard]] ImageResult {
    std::optional<Image> image;
    std::string error;
};

// Decodes PNG (or any format stb reads) bytes to RGBA8.
ImageResult decode_image(std::span<const std::uint8_t> bytes, const ImageSettings& settings);

}  // namespace engine::assets
