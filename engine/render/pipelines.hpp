#pragma once
// Graphics pipelines, created on first use and keyed by material kind and fixed-function state.
#include "engine/render/material.hpp"
#include "engine/render/result.hpp"
#include "engine/render/vk.hpp"

#include <compare>
#include <map>

namespace engine::render {

// Material kinds own their shaders and descriptor layouts; the standard material is kind 0.
enum class MaterialKind : uint32_t { Standard = 0 };

struct PipelineKey {
    MaterialKind kind = MaterialKind::Standard;
    AlphaMode alpha = AlphaMode::Opaque;
    CullMode cull = CullMode::Back;
    VkFormat color_format = VK_FORMAT_R8G8B8A8_SRGB;
    VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
    auto operator<=>(const PipelineKey&) const = default;
};

// Vertex layout of every mesh: position, normal, uv, colour, interleaved.
struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
    float color[4];
};

// Per-view uniform data (set 0, binding 0, dynamic offset).
struct ViewUniform {
    float view_proj[16];
    float camera_pos[4];
    float ambient[4];    // rgb: linear colour times brightness
    float sun_dir[4];    // xyz: direction of travel; w: 1 when there is a sun
    float sun_color[4];  // rgb: linear colour times illuminance
    float params[4];     // x: exposure
};

// Per-material uniform data (set 1, binding 0); binding 1 is the base colour texture.
struct MaterialUniform {
    float base_color[4];  // linear
    float emissive[4];
    float params[4];  // roughness (perceptual), metallic, reflectance, flags
};

constexpr uint32_t material_flag_unlit = 1;
constexpr uint32_t material_flag_blend = 2;

struct Pipelines {
    VkDevice device = VK_NULL_HANDLE;
    VkDescriptorSetLayout view_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout material_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    std::map<PipelineKey, VkPipeline> cache;

    VkPipeline get(const PipelineKey& key);
};

Result<bool> create_pipelines(VkDevice device, Pipelines& p);
void destroy_pipelines(Pipelines& p);

}  // namespace engine::render
