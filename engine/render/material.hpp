#pragma once
// Colours and the standard material.
#include "engine/render/handles.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::render {

// sRGB components with a linear alpha, each 0 to 1: the way colours are written everywhere.
struct Color {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

    static Color srgb(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }
    static Color from_linear(float r, float g, float b, float a = 1.0f);
    glm::vec4 to_linear() const;
    bool operator==(const Color&) const = default;
};

float srgb_to_linear(float c);
float linear_to_srgb(float c);

enum class AlphaMode { Opaque, Blend };
enum class CullMode { Back, Front, None };

struct StandardMaterial {
    Color base_color{};
    std::optional<TextureId> base_color_texture;
    float perceptual_roughness = 0.5f;
    float metallic = 0.0f;
    float reflectance = 0.5f;
    glm::vec3 emissive{0.0f};  // linear RGB, added to the lit colour
    AlphaMode alpha_mode = AlphaMode::Opaque;
    bool unlit = false;
    CullMode cull_mode = CullMode::Back;

    bool operator==(const StandardMaterial&) const = default;
};

// A material with a shader file of its own for both stages (see Renderer::add_material_shader) and
// its own set 1: binding 0 the texture and binding 1 its sampler when `texture` is set, binding 2 a
// uniform block holding `uniform` when that is not empty.
struct CustomMaterial {
    ShaderId shader;
    std::optional<TextureId> texture;
    std::vector<uint8_t> uniform;
    AlphaMode alpha_mode = AlphaMode::Opaque;
    CullMode cull_mode = CullMode::Back;

    bool operator==(const CustomMaterial&) const = default;
};

// The standard material with its fragment shader replaced (see Renderer::add_fragment_extension).
struct ExtendedMaterial {
    StandardMaterial base;
    ShaderId fragment;

    bool operator==(const ExtendedMaterial&) const = default;
};

// GLSL source of a shader file; `name` appears in compiler messages.
struct ShaderSource {
    std::string name;
    std::string glsl;
};

}  // namespace engine::render
