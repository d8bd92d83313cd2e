#pragma once
// Small makers of Vulkan objects, shared by the renderer, the UI pass and the benches. Each gives
// VK_NULL_HANDLE (or false) where the driver refuses, and leaves reporting to its caller.
#include "engine/render/device.hpp"
#include "engine/render/memory.hpp"
#include "engine/render/vk.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace engine::render {

// Any previous use of an image (drawn, sampled, copied) before it becomes something else.
constexpr VkPipelineStageFlags2 kAnyStage = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
constexpr VkAccessFlags2 kAnyAccess = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;

VkShaderModule create_shader_module(VkDevice device, const std::vector<uint32_t>& spirv);
VkDescriptorSetLayout create_set_layout(VkDevice device, const VkDescriptorSetLayoutBinding* bindings,
                                        uint32_t count);
VkDescriptorPool create_descriptor_pool(VkDevice device, const VkDescriptorPoolSize* sizes, uint32_t count,
                                        uint32_t max_sets, VkDescriptorPoolCreateFlags flags = 0);
VkDescriptorSet allocate_descriptor_set(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout);
VkPipelineLayout create_pipeline_layout(VkDevice device, const VkDescriptorSetLayout* sets, uint32_t count,
                                        VkPushConstantRange push);
// No mipmaps; `compare` makes a depth-comparison sampler.
VkSampler create_sampler(VkDevice device, VkFilter filter, VkSamplerAddressMode address,
                         std::optional<VkCompareOp> compare = std::nullopt);

// One image's layout change; `layers` from layer 0.
void image_barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                   VkImageLayout to, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                   VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access, uint32_t layers = 1);

// The whole of a w by h target as viewport (depth 0 to 1) and scissor, the pipelines' dynamic state.
void set_viewport(VkCommandBuffer cmd, uint32_t width, uint32_t height);

// Triangle lists drawn with a dynamic viewport and scissor, into one colour attachment (or none) and
// an optional depth attachment.
struct GraphicsPipelineDesc {
    const VkPipelineShaderStageCreateInfo* stages = nullptr;
    uint32_t stage_count = 0;
    const VkVertexInputBindingDescription* vertex_bindings = nullptr;
    uint32_t vertex_binding_count = 0;
    const VkVertexInputAttributeDescription* vertex_attributes = nullptr;
    uint32_t vertex_attribute_count = 0;
    VkCullModeFlags cull = VK_CULL_MODE_NONE;  // front faces are counter-clockwise
    bool depth_test = false;
    bool depth_write = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_NEVER;
    bool alpha_blend = false;  // straight alpha over what is there
    bool color_attachment = true;
    VkFormat color_format = VK_FORMAT_UNDEFINED;
    VkFormat depth_format = VK_FORMAT_UNDEFINED;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};

VkResult create_graphics_pipeline(VkDevice device, const GraphicsPipelineDesc& desc, VkPipeline* pipeline);

// Fills a colour image (one layer, one level, its whole extent) from host memory through a staging
// buffer and leaves it in SHADER_READ_ONLY_OPTIMAL layout. `before_*` is the earlier use to wait for
// (none for a fresh image), `after_*` the use that follows. False when the staging buffer cannot be had.
bool upload_image(Device& device, Allocator& allocator, const Image& image, const void* pixels,
                  VkDeviceSize bytes, VkPipelineStageFlags2 before_stage, VkAccessFlags2 before_access,
                  VkPipelineStageFlags2 after_stage, VkAccessFlags2 after_access);

}  // namespace engine::render
