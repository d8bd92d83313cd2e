#pragma once
// The UI pass: draws a UiDrawList over a colour image that already holds the 3D picture. Every
// primitive is one instanced quad; boxes are shaded from a rounded-box distance (border and corners
// in one go), glyphs sample the atlas, images their own texture. Clips are tested per fragment.
//
//   auto pass = UiPass::create(device, VK_FORMAT_B8G8R8A8_SRGB, assets_root);
//   pass->prepare(draw_list, atlas, targets);        // outside any rendering: uploads
//   pass->record(cmd, color_view, extent, viewport); // after the window camera's pass

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <glm/vec2.hpp>

#include "engine/render/device.hpp"
#include "engine/render/memory.hpp"
#include "engine/render/result.hpp"
#include "engine/ui/draw_list.hpp"
#include "engine/ui/glyph_atlas.hpp"

namespace engine::ui {

// Finds the image view of a render target by id (sampled in SHADER_READ_ONLY_OPTIMAL layout).
using TargetViews = std::function<std::optional<VkImageView>(std::uint64_t id)>;

class UiPass {
public:
    static render::Result<std::unique_ptr<UiPass>> create(render::Device& device, VkFormat color_format,
                                                          std::string asset_root);
    ~UiPass();
    UiPass(const UiPass&) = delete;
    UiPass& operator=(const UiPass&) = delete;

    // Uploads the atlas when it changed and the images the list needs, and fills the instance buffer.
    // Waits for the GPU when it uploads; call it when the previous frame's UI pass has finished.
    void prepare(const UiDrawList& list, const GlyphAtlas* atlas, const TargetViews& targets = {});
    // Draws into `color_view` (COLOR_ATTACHMENT_OPTIMAL layout, its content kept). `logical_size` is
    // the window in logical pixels; `extent` the image in physical pixels.
    void record(VkCommandBuffer cmd, VkImageView color_view, glm::uvec2 extent, glm::vec2 logical_size);

    // Image paths that could not be loaded, with the reason (each reported once).
    const std::vector<std::string>& image_errors() const { return image_errors_; }

private:
    struct Texture {
        render::Image image;
        VkDescriptorSet set = VK_NULL_HANDLE;
    };
    struct Batch {
        VkDescriptorSet set;
        std::uint32_t first, count;
    };
    UiPass(render::Device& device)
        : device_(device), alloc_(device.physical(), device.device(), 8ull << 20) {}
    render::Result<bool> init(VkFormat color_format);
    VkDescriptorSet make_set(VkImageView view);
    void write_set(VkDescriptorSet set, VkImageView view);
    // The set showing a render target's view in this frame.
    VkDescriptorSet target_set(VkImageView view);
    bool upload(render::Image& img, std::uint32_t w, std::uint32_t h, VkFormat format, const void* pixels,
                std::size_t bytes);
    VkDescriptorSet image_set(const std::string& path);

    render::Device& device_;
    render::Allocator alloc_;
    std::string asset_root_;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    Texture atlas_;
    Texture blank_;
    std::uint64_t atlas_version_ = ~0ull;
    render::Buffer instances_;
    std::vector<Batch> batches_;
    std::unordered_map<std::string, Texture> images_;
    // Render targets' sets, written anew every frame: a target's view may be destroyed and its handle
    // value given to the next target, so a set is never kept for a view past the frame it was written in.
    std::unordered_map<VkImageView, VkDescriptorSet> target_sets_;
    std::vector<VkDescriptorSet> spare_target_sets_;
    std::vector<std::string> image_errors_;
};

}  // namespace engine::ui
