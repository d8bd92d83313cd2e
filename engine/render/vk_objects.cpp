/*
 * Wraps Vulkan's create-info structs in short functions, so callers pass just the values that
 * differ. The makers return raw handles that the caller owns and must destroy. The barrier and
 * viewport helpers only record into a command buffer that is already recording. Uploading ties the
 * pieces together: it fills a staging buffer, then records a barrier, a copy and a second barrier
 * in one submission.
 */
#include "engine/render/vk_objects.hpp"

#include <cstring>

namespace engine::render {

// The SPIR-V vector is needed only during the call. The handle starts null because the result code
// is dropped, leaving the handle as the caller's sign of failure.
VkShaderModule create_shader_module(VkDevice device, const std::vector<uint32_t>& spirv) {
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants the size in bytes, while the vector counts 32-bit words: 100 words give 400.
    ci.codeSize = spirv.size() * 4;
    ci.pCode = spirv.data();
    VkShaderModule m = VK_NULL_HANDLE;
    vkCreateShaderModule(device, &ci, nullptr, &m);
    return m;
}

VkDescriptorSetLayout create_set_layout(VkDevice device, const VkDescriptorSetLayoutBinding* bindings,
                                        uint32_t count) {
    VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    li.bindingCount = count;
    li.pBindings = bindings;
    VkDescriptorSetLayout l = VK_NULL_HANDLE;
    vkCreateDescriptorSetLayout(device, &li, nullptr, &l);
    return l;
}

// The sizes are totals for the whole pool, not per set: 4 sets with 2 uniform buffers each need a
// count of 8. Sets can be freed one by one only if the flags include the free-descriptor-set bit;
// otherwise they go when the pool is reset or destroyed.
VkDescriptorPool create_descriptor_pool(VkDevice device, const VkDescriptorPoolSize* sizes, uint32_t count,
                                        uint32_t max_sets, VkDescriptorPoolCreateFlags flags) {
    VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pci.flags = flags;
    pci.maxSets = max_sets;
    pci.poolSizeCount = count;
    pci.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    vkCreateDescriptorPool(device, &pci, nullptr, &pool);
    return pool;
}

VkDescriptorSet allocate_descriptor_set(VkDevice device, VkDescriptorPool pool,
                                        VkDescriptorSetLayout layout) {
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // A full pool is an ordinary failure here, so the result is tested and null returned.
    if (vkAllocateDescriptorSets(device, &ai, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
    return set;
}

// There is always exactly one push constant range, so callers must pass a real one: Vulkan forbids
// a range of size zero, and offset and size must be multiples of 4.
VkPipelineLayout create_pipeline_layout(VkDevice device, const VkDescriptorSetLayout* sets, uint32_t count,
                                        VkPushConstantRange push) {
    VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pli.setLayoutCount = count;
    pli.pSetLayouts = sets;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &push;
    VkPipelineLayout l = VK_NULL_HANDLE;
    vkCreatePipelineLayout(device, &pli, nullptr, &l);
    return l;
}

VkSampler create_sampler(VkDevice device, VkFilter filter, VkSamplerAddressMode address,
                         std::optional<VkCompareOp> compare) {
    VkSamplerCreateInfo ci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    ci.magFilter = ci.minFilter = filter;
    ci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    ci.addressModeU = ci.addressModeV = ci.addressModeW = address;
    // Limits sampling to the base level, even if the image view has more levels.
    ci.maxLod = 0.0f;
    // With a comparison set, the shader must read through a shadow sampler, which returns the
    // outcome of the test instead of the stored depth.
    if (compare) {
        ci.compareEnable = VK_TRUE;
        ci.compareOp = *compare;
    }
    VkSampler s = VK_NULL_HANDLE;
    vkCreateSampler(device, &ci, nullptr, &s);
    return s;
}

// Work in src_stage finishes, and its src_access writes become visible, before dst_stage begins
// its dst_access. A `from` of UNDEFINED lets the driver discard the old contents, so use it only
// when they are no longer needed. The device must have synchronization2 enabled.
void image_barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                   VkImageLayout to, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                   VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access, uint32_t layers) {
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = src_stage;
    b.srcAccessMask = src_access;
    b.dstStageMask = dst_stage;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    // No queue family ownership transfer takes place, only the layout change and the wait.
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // Only mip level 0 is covered; further levels would keep their old layout.
    b.subresourceRange = {aspect, 0, 1, 0, layers};
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cmd, &dep);
}

// Both states are dynamic in the pipelines made below, so this must be recorded before the first
// draw. The positive height puts clip-space y = -1 at the top row.
void set_viewport(VkCommandBuffer cmd, uint32_t width, uint32_t height) {
    VkViewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    VkRect2D scissor{{0, 0}, {width, height}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
}

// The create info only points at the local structs and at the arrays in d, so all of them must
// stay alive until the final call. The Vulkan result is returned as well as the handle, so the
// caller can report the reason.
VkResult create_graphics_pipeline(VkDevice device, const GraphicsPipelineDesc& d, VkPipeline* pipeline) {
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = d.vertex_binding_count;
    vi.pVertexBindingDescriptions = d.vertex_bindings;
    vi.vertexAttributeDescriptionCount = d.vertex_attribute_count;
    vi.pVertexAttributeDescriptions = d.vertex_attributes;
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // The counts are still required although the rectangles themselves are set while recording.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = d.cull;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // Depth writes happen only while the depth test is on. With the test on, the caller must also
    // choose a comparison, as the description's default of NEVER rejects all fragments.
    ds.depthTestEnable = d.depth_test ? VK_TRUE : VK_FALSE;
    ds.depthWriteEnable = d.depth_write ? VK_TRUE : VK_FALSE;
    ds.depthCompareOp = d.depth_compare;
    VkPipelineColorBlendAttachmentState blend{};
    // A zero mask would write no channel at all, so it is set even without blending.
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    // Colour 1.0 with alpha 0.25 over 0.2 gives 0.25 + 0.75 * 0.2 = 0.4. Alpha uses a source
    // factor of ONE so that coverage adds up: 0.25 over 0.5 gives 0.625, not 0.4375.
    if (d.alpha_blend) {
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.colorBlendOp = VK_BLEND_OP_ADD;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = d.color_attachment ? 1 : 0;
    cb.pAttachments = &blend;
    VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dy.dynamicStateCount = 2;
    dy.pDynamicStates = dyn;
    // Takes the place of a render pass object. The formats must match the attachments given when
    // rendering begins; an undefined depth format means no depth attachment.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = d.color_attachment ? 1 : 0;
    rendering.pColorAttachmentFormats = &d.color_format;
    rendering.depthAttachmentFormat = d.depth_format;

    VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    ci.pNext = &rendering;
    ci.stageCount = d.stage_count;
    ci.pStages = d.stages;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = d.layout;
    *pipeline = VK_NULL_HANDLE;
    return vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &ci, nullptr, pipeline);
}

// The barriers use their default of one layer. `bytes` must cover the tightly packed image, so 256
// by 128 texels of 4 bytes need 131072.
bool upload_image(Device& device, Allocator& allocator, const Image& image, const void* pixels,
                  VkDeviceSize bytes, VkPipelineStageFlags2 before_stage, VkAccessFlags2 before_access,
                  VkPipelineStageFlags2 after_stage, VkAccessFlags2 after_access) {
    VkDevice dev = device.device();
    Buffer staging = create_buffer(dev, allocator, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    if (!staging.buffer) return false;
    std::memcpy(staging.alloc.mapped, pixels, bytes);
    // The old layout is UNDEFINED because the copy overwrites the whole extent. The second barrier
    // makes the copied texels visible to the stage that reads them next.
    device.submit_now([&](VkCommandBuffer c) {
        image_barrier(c, image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, before_stage, before_access,
                      VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
        // Row length and image height stay zero, which tells Vulkan that the rows follow each
        // other without padding.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {image.width, image.height, 1};
        vkCmdCopyBufferToImage(c, staging.buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &region);
        image_barrier(c, image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                      VK_ACCESS_2_TRANSFER_WRITE_BIT, after_stage, after_access);
    });
    // The staging buffer goes straight after submit_now, which therefore must not return before
    // the GPU has finished the copy.
    destroy_buffer(dev, allocator, staging);
    return true;
}

}  // namespace engine::render
