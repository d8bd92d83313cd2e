/*
 * Turns a draw list into instance records in one vertex buffer and draws them in list order,
 * grouped into batches that share a texture's descriptor set. create() builds the pipeline and the
 * fixed resources; then each frame calls prepare(), which uploads textures and fills instances_
 * and batches_, and record(), which only reads those two. Atlas and file images keep their sets
 * from frame to frame, while the sets for render targets are recycled by each prepare(). A
 * primitive whose texture is not available is left out rather than drawn blank.
 */
#include "engine/ui/ui_pass.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <stb_image.h>

#include "engine/render/material.hpp"
#include "engine/render/shader_compiler.hpp"
#include "engine/render/vk_objects.hpp"

namespace engine::ui {
namespace {

// One quad per primitive; every field a vec4 so the layout needs no packing rules.
struct Instance {
    // The field order is tied to the input locations in kVertex: init() describes field i as
    // location i at byte 16 * i, so adding or moving a field means changing the shader and the
    // attribute count as well.
    float rect[4];  // min x, min y, max x, max y (logical px)
    // Same order as rect. The shader keeps a fragment on the min edge and drops one on the max
    // edge, so adjoining clips do not overlap.
    float clip[4];
    float color[4];         // linear
    float border_color[4];  // linear
    float border[4];        // left, right, top, bottom
    float radius[4];        // top left, top right, bottom right, bottom left
    // min u, min v, max u, max v
    float uv[4];
    float params[4];  // x: 0 box, 1 glyph, 2 image
};

// What the vertex stage hands the fragment stage, written once: VARYING is "out" in the one, "in" in
// the other.
constexpr const char* kVaryings = R"(
layout(location = 0) VARYING vec2 v_px;
layout(location = 1) VARYING vec2 v_uv;
layout(location = 2) flat VARYING vec4 v_rect;
layout(location = 3) flat VARYING vec4 v_clip;
layout(location = 4) flat VARYING vec4 v_color;
layout(location = 5) flat VARYING vec4 v_border_color;
layout(location = 6) flat VARYING vec4 v_border;
layout(location = 7) flat VARYING vec4 v_radius;
layout(location = 8) flat VARYING vec4 v_params;
)";

// Builds the quad from gl_VertexIndex alone: six corners, two triangles, each corner picking min
// or max of the rectangle through mix(). Positions stay in logical pixels for the fragment stage
// and are mapped to -1..1 for the rasteriser; in an 800 x 600 window, (400, 150) becomes (0,
// -0.5). Vulkan's clip space has y down like the UI, so nothing is flipped.
constexpr const char* kVertex = R"(
layout(location = 0) in vec4 i_rect;
layout(location = 1) in vec4 i_clip;
layout(location = 2) in vec4 i_color;
layout(location = 3) in vec4 i_border_color;
layout(location = 4) in vec4 i_border;
layout(location = 5) in vec4 i_radius;
layout(location = 6) in vec4 i_uv;
layout(location = 7) in vec4 i_params;
layout(push_constant) uniform Push { vec2 logical_size; } pc;
void main() {
    const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(0, 1));
    vec2 c = corners[gl_VertexIndex];
    vec2 p = mix(i_rect.xy, i_rect.zw, c);
    v_px = p;
    v_uv = mix(i_uv.xy, i_uv.zw, c);
    v_rect = i_rect; v_clip = i_clip; v_color = i_color; v_border_color = i_border_color;
    v_border = i_border; v_radius = i_radius; v_params = i_params;
    gl_Position = vec4(p / pc.logical_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Glyphs take alpha from the atlas's red channel, images multiply texture and tint. For boxes,
// coverage is 0.5 minus the signed distance, clamped: 1 from half a pixel inside, 0.5 on the edge.
// The radius is limited to half the shorter side, so 30 on a 100 x 20 box becomes 10. The fill is
// a second rounded box inset by the borders, its radius reduced by the widest one (10 with a
// border of 2 gives 8); outside it the border colour shows. Borders that use up the box leave
// `inner` at 0, all border.
constexpr const char* kFragment = R"(
layout(set = 0, binding = 0) uniform sampler2D tex;
layout(location = 0) out vec4 o_color;

// Signed distance to a box of half size b with corner radius r, centred at the origin.
float rounded_box(vec2 p, vec2 b, float r) {
    vec2 q = abs(p) - b + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void main() {
    if (v_px.x < v_clip.x || v_px.y < v_clip.y || v_px.x >= v_clip.z || v_px.y >= v_clip.w) discard;
    int mode = int(v_params.x + 0.5);
    if (mode == 1) {
        o_color = vec4(v_color.rgb, v_color.a * texture(tex, v_uv).r);
        return;
    }
    if (mode == 2) {
        o_color = texture(tex, v_uv) * v_color;
        return;
    }
    vec2 half_size = (v_rect.zw - v_rect.xy) * 0.5;
    vec2 p = v_px - (v_rect.xy + half_size);
    float r = p.x < 0.0 ? (p.y < 0.0 ? v_radius.x : v_radius.w) : (p.y < 0.0 ? v_radius.y : v_radius.z);
    r = min(r, min(half_size.x, half_size.y));
    float outer = clamp(0.5 - rounded_box(p, half_size, r), 0.0, 1.0);
    vec2 inner_min = v_rect.xy + vec2(v_border.x, v_border.z);
    vec2 inner_max = v_rect.zw - vec2(v_border.y, v_border.w);
    vec2 inner_half = (inner_max - inner_min) * 0.5;
    float inner = 0.0;
    if (inner_half.x > 0.0 && inner_half.y > 0.0) {
        float widest = max(max(v_border.x, v_border.y), max(v_border.z, v_border.w));
        float ri = min(max(r - widest, 0.0), min(inner_half.x, inner_half.y));
        inner = clamp(0.5 - rounded_box(v_px - (inner_min + inner_half), inner_half, ri), 0.0, 1.0);
    }
    vec4 c = mix(v_border_color, v_color, inner);
    o_color = vec4(c.rgb, c.a * outer);
}
)";

// Colours are converted here so that shading and mixing work on linear values. Alpha is a plain
// fraction and has no sRGB curve.
void to_linear(const Color& c, float out[4]) {
    out[0] = render::srgb_to_linear(c.r);
    out[1] = render::srgb_to_linear(c.g);
    out[2] = render::srgb_to_linear(c.b);
    out[3] = c.a;
}

}  // namespace

render::Result<std::unique_ptr<UiPass>> UiPass::create(render::Device& device, VkFormat color_format,
                                                       std::string asset_root) {
    // The constructor is private, so make_unique cannot reach it. If init() fails, the destructor
    // runs on the half-built pass and skips the handles that are still null.
    std::unique_ptr<UiPass> pass(new UiPass(device));
    pass->asset_root_ = std::move(asset_root);
    if (auto r = pass->init(color_format); !r) return base::err(r.error());
    return render::Result<std::unique_ptr<UiPass>>(std::move(pass));
}

// The order matters: the pipeline layout needs the set layout, and make_set() at the end needs the
// sampler, the pool and the set layout.
render::Result<bool> UiPass::init(VkFormat color_format) {
    VkDevice dev = device_.device();
    VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                         VK_SHADER_STAGE_FRAGMENT_BIT};
    set_layout_ = render::create_set_layout(dev, &binding, 1);
    if (!set_layout_) return base::err("UI pass: cannot create the descriptor set layout");
    // One pool serves the atlas, the blank texel, every file image and the render targets. Sets
    // are not freed one by one, so 512 bounds how many can exist during the life of the pass.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 512};
    pool_ = render::create_descriptor_pool(dev, &size, 1, 512);
    if (!pool_) return base::err("UI pass: cannot create the descriptor pool");
    // The 8 bytes are the vec2 logical_size of kVertex; record() pushes the same range.
    layout_ = render::create_pipeline_layout(dev, &set_layout_, 1, {VK_SHADER_STAGE_VERTEX_BIT, 0, 8});
    if (!layout_) return base::err("UI pass: cannot create the pipeline layout");
    sampler_ = render::create_sampler(dev, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    if (!sampler_) return base::err("UI pass: cannot create a sampler");

    // #version has to come first in GLSL, so the header is put in front here and defines VARYING
    // for the stage. Both stages get the same kVaryings, which keeps their locations matched.
    auto vs = render::compile_glsl(std::string("#version 450\n#define VARYING out\n") + kVaryings + kVertex,
                                   render::ShaderStage::Vertex, "ui.vert");
    if (!vs) return base::err(vs.error());
    auto fs = render::compile_glsl(std::string("#version 450\n#define VARYING in\n") + kVaryings + kFragment,
                                   render::ShaderStage::Fragment, "ui.frag");
    if (!fs) return base::err(fs.error());
    VkShaderModule modules[2] = {render::create_shader_module(dev, *vs),
                                 render::create_shader_module(dev, *fs)};
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (int i = 0; i < 2; ++i) {
        stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[i].module = modules[i];
        stages[i].pName = "main";
    }
    // Instance rate: the six vertices of a quad all read the same record.
    VkVertexInputBindingDescription vb{0, sizeof(Instance), VK_VERTEX_INPUT_RATE_INSTANCE};
    VkVertexInputAttributeDescription attrs[8];
    // Each field is one vec4, so radius, at index 5, begins at byte 80.
    for (uint32_t i = 0; i < 8; ++i)
        attrs[i] = {i, 0, VK_FORMAT_R32G32B32A32_SFLOAT, i * 16};
    render::GraphicsPipelineDesc desc;
    desc.stages = stages;
    desc.stage_count = 2;
    desc.vertex_bindings = &vb;
    desc.vertex_binding_count = 1;
    desc.vertex_attributes = attrs;
    desc.vertex_attribute_count = 8;
    desc.alpha_blend = true;
    desc.color_format = color_format;
    desc.layout = layout_;
    const VkResult pr = render::create_graphics_pipeline(dev, desc, &pipeline_);
    // Modules are needed only while the pipeline is being created. They go before the result is
    // checked, so a failure releases them too.
    for (VkShaderModule m : modules)
        vkDestroyShaderModule(dev, m, nullptr);
    if (pr != VK_SUCCESS)
        return base::err(fmt::format("UI pass: cannot create the pipeline ({})", render::vk_result_name(pr)));

    // A white texel stands in wherever a batch samples nothing.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    if (!upload(blank_.image, 1, 1, VK_FORMAT_R8G8B8A8_UNORM, white, 4))
        return base::err("UI pass: out of memory");
    // Boxes do not sample, but the pipeline declares a texture and needs a valid set bound; this
    // one serves until an atlas has been uploaded.
    blank_.set = make_set(blank_.image.view);
    return true;
}

UiPass::~UiPass() {
    VkDevice dev = device_.device();
    // Submitted commands may still refer to the objects below, and Vulkan forbids destroying them
    // while in use.
    vkDeviceWaitIdle(dev);
    auto drop = [&](Texture& t) {
        // An image that failed to load has an entry without an image.
        if (t.image.image) render::destroy_image(dev, alloc_, t.image);
    };
    drop(atlas_);
    drop(blank_);
    for (auto& [path, t] : images_)
        drop(t);
    if (instances_.buffer) render::destroy_buffer(dev, alloc_, instances_);
    if (pipeline_) vkDestroyPipeline(dev, pipeline_, nullptr);
    if (layout_) vkDestroyPipelineLayout(dev, layout_, nullptr);
    if (sampler_) vkDestroySampler(dev, sampler_, nullptr);
    // Takes all descriptor sets with it, which is why none is freed above.
    if (pool_) vkDestroyDescriptorPool(dev, pool_, nullptr);
    if (set_layout_) vkDestroyDescriptorSetLayout(dev, set_layout_, nullptr);
}

// Null when the pool gives no set; prepare() then skips the image that wanted it.
VkDescriptorSet UiPass::make_set(VkImageView view) {
    VkDescriptorSet set = render::allocate_descriptor_set(device_.device(), pool_, set_layout_);
    if (set) write_set(set, view);
    return set;
}

// Points a set at another view. The GPU must not be using the set at that time, and the image must
// be in SHADER_READ_ONLY_OPTIMAL when it is drawn.
void UiPass::write_set(VkDescriptorSet set, VkImageView view) {
    VkDescriptorImageInfo ii{sampler_, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet wr{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    wr.dstSet = set;
    wr.descriptorCount = 1;
    wr.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    wr.pImageInfo = &ii;
    vkUpdateDescriptorSets(device_.device(), 1, &wr, 0, nullptr);
}

VkDescriptorSet UiPass::target_set(VkImageView view) {
    // Primitives showing the same target in one frame get the same set, so neighbours can share a
    // batch.
    auto [it, fresh] = target_sets_.try_emplace(view, VK_NULL_HANDLE);
    if (!fresh) return it->second;
    // Reusing the previous frame's sets keeps the pool from draining: what targets take from it
    // follows the largest number of distinct targets in a frame, not the number of frames.
    if (!spare_target_sets_.empty()) {
        it->second = spare_target_sets_.back();
        spare_target_sets_.pop_back();
        write_set(it->second, view);
    } else {
        it->second = make_set(view);
    }
    return it->second;
}

// Creates the image on first use and refills it afterwards. Size and format count only at
// creation, so later calls for the same image must pass the same ones.
bool UiPass::upload(render::Image& img, std::uint32_t w, std::uint32_t h, VkFormat format, const void* pixels,
                    std::size_t bytes) {
    VkDevice dev = device_.device();
    if (!img.image) {
        img = render::create_image(dev, alloc_, w, h, format,
                                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
        if (!img.image) return false;
    }
    // The image may be re-filled (the glyph atlas) while an earlier frame still samples it.
    return render::upload_image(device_, alloc_, img, pixels, bytes, render::kAnyStage, render::kAnyAccess,
                                render::kAnyStage, render::kAnyAccess);
}

VkDescriptorSet UiPass::image_set(const std::string& path) {
    if (auto it = images_.find(path); it != images_.end()) return it->second.set;
    Texture& t = images_[path];  // a failed load stays cached as "nothing", so it is reported once
    const std::string full = (std::filesystem::path(asset_root_) / path).string();
    int w = 0, h = 0, n = 0;
    // The 4 makes stb_image deliver RGBA whatever the file holds, matching the format and byte
    // count below; `n` receives the file's own channel count.
    stbi_uc* data = stbi_load(full.c_str(), &w, &h, &n, 4);
    if (!data) {
        image_errors_.push_back(fmt::format("cannot load image \"{}\": {}", path, stbi_failure_reason()));
        return VK_NULL_HANDLE;
    }
    // The sRGB format makes sampling return linear colour, as the tint from to_linear() is. The
    // atlas uses UNORM because it holds coverage, not colour. Casting w first makes the product a
    // size_t and keeps it from overflowing int.
    if (upload(t.image, std::uint32_t(w), std::uint32_t(h), VK_FORMAT_R8G8B8A8_SRGB, data,
               std::size_t(w) * h * 4))
        t.set = make_set(t.image.view);
    stbi_image_free(data);
    return t.set;
}

void UiPass::prepare(const UiDrawList& list, const GlyphAtlas* atlas, const TargetViews& targets) {
    VkDevice dev = device_.device();
    // atlas_version_ starts at the largest value, so the first atlas counts as changed unless its
    // version is that very number.
    if (atlas && atlas->version() != atlas_version_) {
        const auto side = std::uint32_t(atlas->size());
        if (upload(atlas_.image, side, side, VK_FORMAT_R8_UNORM, atlas->pixels().data(),
                   atlas->pixels().size())) {
            // Refilling keeps the same image and view, so the set is written once. The version is
            // recorded only after a successful upload; a failed one is tried again in the next
            // frame.
            if (!atlas_.set) atlas_.set = make_set(atlas_.image.view);
            atlas_version_ = atlas->version();
        }
    }
    // At least one record, so an empty list never asks for a buffer of zero bytes.
    const VkDeviceSize need = std::max<std::size_t>(list.primitives.size(), 1) * sizeof(Instance);
    if (instances_.size < need) {
        if (instances_.buffer) render::destroy_buffer(dev, alloc_, instances_);
        // Asks for twice the need so that a slowly growing list does not reallocate each frame:
        // 100 primitives need 12,800 bytes and get 25,600, enough for 200. The old content is not
        // copied, since every record is written anew below.
        instances_ = render::create_buffer(dev, alloc_, need * 2, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true);
    }
    batches_.clear();
    // The previous frame's sets are free to be written again: its UI pass has finished.
    for (const auto& [view, set] : target_sets_)
        if (set) spare_target_sets_.push_back(set);
    target_sets_.clear();
    // The batches are already cleared, so without a buffer record() draws nothing instead of
    // repeating old batches.
    if (!instances_.buffer) return;
    auto* out = static_cast<Instance*>(instances_.alloc.mapped);
    const float atlas_side = atlas ? float(atlas->size()) : 1.0f;
    // Counts the records written, not the primitives seen: a skipped primitive leaves no gap, and
    // `first` and `count` of the batches stay right.
    std::uint32_t n = 0;
    for (const UiPrimitive& p : list.primitives) {
        // Boxes take the atlas set although they do not sample it, so boxes and text in turn stay
        // in one batch.
        VkDescriptorSet set = atlas_.set ? atlas_.set : blank_.set;
        Instance in{};
        in.rect[0] = p.rect.min.x, in.rect[1] = p.rect.min.y, in.rect[2] = p.rect.max.x,
        in.rect[3] = p.rect.max.y;
        // Without a clip, a rectangle far larger than any window passes the shader's test, which
        // then needs no special case.
        const Rect clip = p.clip.value_or(Rect{glm::vec2(-1e9f), glm::vec2(1e9f)});
        in.clip[0] = clip.min.x, in.clip[1] = clip.min.y, in.clip[2] = clip.max.x, in.clip[3] = clip.max.y;
        to_linear(p.color, in.color);
        // Whole texture by default, as images use it; glyphs replace it with their part of the
        // atlas.
        in.uv[2] = in.uv[3] = 1.0f;
        switch (p.kind) {
            case UiPrimitive::Kind::Rect:
                to_linear(p.border_color, in.border_color);
                in.border[0] = p.border.left, in.border[1] = p.border.right;
                in.border[2] = p.border.top, in.border[3] = p.border.bottom;
                in.radius[0] = p.radius.top_left, in.radius[1] = p.radius.top_right;
                in.radius[2] = p.radius.bottom_right, in.radius[3] = p.radius.bottom_left;
                break;
            case UiPrimitive::Kind::Glyph:
                // Leaves the switch and the rest of the loop body, so no record is written.
                if (!atlas_.set) continue;
                in.params[0] = 1.0f;
                // Texels to 0..1: texel 64 in an atlas 512 wide gives 0.125.
                in.uv[0] = float(p.atlas_min.x) / atlas_side, in.uv[1] = float(p.atlas_min.y) / atlas_side;
                in.uv[2] = float(p.atlas_max.x) / atlas_side, in.uv[3] = float(p.atlas_max.y) / atlas_side;
                break;
            case UiPrimitive::Kind::Image: {
                in.params[0] = 2.0f;
                set = VK_NULL_HANDLE;
                // A non-zero render target takes precedence over the path. An empty `targets` or
                // an unknown id leaves the set null, and the primitive is skipped below.
                if (p.render_target != 0) {
                    if (auto view = targets ? targets(p.render_target) : std::nullopt)
                        set = target_set(*view);
                } else {
                    set = image_set(p.image_path);
                }
                if (!set) continue;
                break;
            }
        }
        out[n] = in;
        // Only neighbours are joined, never sorted, because blending depends on the order. Box,
        // glyph, image, glyph gives three batches once an atlas is uploaded: two records with the
        // atlas, one with the image, one with the atlas again.
        if (batches_.empty() || batches_.back().set != set) batches_.push_back({set, n, 0});
        ++batches_.back().count;
        ++n;
    }
}

// Draws what the last prepare() left, so that call must come first, and the buffers and textures
// must live until the GPU is done.
void UiPass::record(VkCommandBuffer cmd, VkImageView color_view, glm::uvec2 extent, glm::vec2 logical_size) {
    // With nothing to draw, no rendering is begun and the image is left as it was.
    if (batches_.empty()) return;
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = color_view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Loading keeps the picture beneath, which the blended quads need.
    color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {extent.x, extent.y}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &color;
    vkCmdBeginRendering(cmd, &ri);
    // The viewport is in physical pixels while the vertex stage divides by the logical size, and
    // that does the scaling: 800 x 600 logical on a 1600 x 1200 image draws everything twice as
    // large.
    render::set_viewport(cmd, extent.x, extent.y);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
    vkCmdPushConstants(cmd, layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, 8, &logical_size);
    VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &instances_.buffer, &zero);
    for (const Batch& b : batches_) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, 0, 1, &b.set, 0, nullptr);
        // The first instance offsets the reads from the vertex buffer, so one binding at offset 0
        // serves all batches.
        vkCmdDraw(cmd, 6, b.count, 0, b.first);
    }
    vkCmdEndRendering(cmd);
}

}  // namespace engine::ui
