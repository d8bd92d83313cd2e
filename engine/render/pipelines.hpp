#pragma once
// Graphics pipelines, created on first use and keyed by material kind and fixed-function state.
#include "engine/render/material.hpp"
#include "engine/render/result.hpp"
#include "engine/render/vk.hpp"

#include <compare>
#include <map>
#include <string>
#include <string_view>

namespace engine::render {

// Standard: the built-in shaders. Extended: the standard vertex stage with a fragment shader of its
// own. Custom: both stages from a shader file and a descriptor set of its own.
enum class MaterialKind : uint32_t { Standard = 0, Extended = 1, Custom = 2 };

// Bits of a custom material's set 1: which bindings it has.
constexpr uint32_t kCustomBindingTexture = 1;  // 0: 2D texture, 1: sampler
constexpr uint32_t kCustomBindingUniform = 2;  // 2: uniform block

struct PipelineKey {
    MaterialKind kind = MaterialKind::Standard;
    AlphaMode alpha = AlphaMode::Opaque;
    CullMode cull = CullMode::Back;
    VkFormat color_format = VK_FORMAT_R8G8B8A8_SRGB;
    VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
    uint32_t shader = 0;           // extension or custom shader id
    uint32_t custom_bindings = 0;  // custom_binding_* bits
    // Variants: work a draw does not need is left out of its shaders.
    bool skinned = false;
    bool textured = true;       // standard kind: samples its texture (else no uv attribute at all)
    bool vertex_colors = true;  // standard kind: reads vertex colours
    bool shadows = false;       // receives the sun's shadow
    bool sun = true;            // the frame has a sun
    bool point_lights = true;   // the view has point lights
    bool unlit = false;         // standard kind: the material's colour as it is
    auto operator<=>(const PipelineKey&) const = default;
};

// Vertex layout of every mesh: position, normal, uv, colour, interleaved (binding 0).
struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
    float color[4];
};

// Skinned meshes add joint indices and weights (binding 1).
struct SkinVertex {
    uint16_t joints[4];
    float weights[4];
};

constexpr uint32_t kMaxPointLights = 16;
constexpr uint32_t kMaxCascades = 4;

// Per-view uniform data (set 0, binding 0, dynamic offset). Set 0 also holds the joint matrices
// (binding 1, storage buffer) and the sun's shadow cascades (binding 2, depth array).
struct ViewUniform {
    float view_proj[16];
    float camera_pos[4];
    float camera_forward[4];
    float ambient[4];        // rgb: linear colour times brightness
    float sun_dir[4];        // xyz: direction of travel; w: 1 when there is a sun
    float sun_color[4];      // rgb: linear colour times illuminance
    float params[4];         // x: exposure, y: point lights, z: cascades, w: 1 with shadows
    float shadow_bias[4];    // x: depth bias (world units), y: normal bias (shadow texels)
    float cascade_far[4];    // view depth at which each cascade ends
    float cascade_texel[4];  // world size of one shadow texel per cascade
    float cascade_matrix[kMaxCascades][16];
    float point_lights[kMaxPointLights][8];  // position, range; linear colour times candela, radius
};

// Per-material uniform data (set 1, binding 0); binding 1 is the base colour texture.
struct MaterialUniform {
    float base_color[4];  // linear
    float emissive[4];
    float params[4];  // roughness (perceptual), metallic, reflectance, flags
};

constexpr uint32_t kMaterialFlagUnlit = 1;
constexpr uint32_t kMaterialFlagBlend = 2;

// Modules of a shader file: a fragment extension has no vertex module.
struct ShaderModules {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
};

struct Pipelines {
    VkDevice device = VK_NULL_HANDLE;
    VkDescriptorSetLayout view_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout material_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout custom_layouts[4] = {};  // by custom_binding_* bits
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipelineLayout custom_pipeline_layouts[4] = {};
    VkPipelineLayout shadow_layout = VK_NULL_HANDLE;
    // Standard shader variants, compiled on first use.
    std::map<uint32_t, VkShaderModule> vertex_variants;
    std::map<uint32_t, VkShaderModule> fragment_variants;
    VkShaderModule shadow_vertex[2] = {};  // by skinned
    std::map<uint32_t, ShaderModules> shaders;
    std::map<PipelineKey, VkPipeline> cache;
    VkPipeline shadow_pipelines[2] = {};  // by skinned

    VkPipeline get(const PipelineKey& key);
    VkShaderModule vertex_module(bool skinned, bool uv, bool color);
    VkShaderModule fragment_module(bool uv, bool color);
    VkShaderModule shadow_module(bool skinned);
    VkPipeline shadow(bool skinned);
    VkPipelineLayout layout_for(const PipelineKey& key) const {
        return key.kind == MaterialKind::Custom ? custom_pipeline_layouts[key.custom_bindings & 3] : layout;
    }
};

Result<bool> create_pipelines(VkDevice device, Pipelines& p);
void destroy_pipelines(Pipelines& p);

// Shader files: a fragment extension holds the fragment stage's main() and is compiled after the
// standard material's declarations; a material shader holds both stages, under #ifdef VERTEX and
// #ifdef FRAGMENT, after the view's declarations. Error texts name the file.
Result<ShaderModules> compile_fragment_extension(VkDevice device, std::string_view name,
                                                 std::string_view source);
Result<ShaderModules> compile_material_shader(VkDevice device, std::string_view name,
                                              std::string_view source);

}  // namespace engine::render
