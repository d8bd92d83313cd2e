#include "engine/render/renderer.hpp"

#include "engine/render/memory.hpp"
#include "engine/render/pipelines.hpp"
#include "engine/render/swapchain.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace engine::render {

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

constexpr VkFormat target_format = VK_FORMAT_R8G8B8A8_SRGB;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
constexpr uint32_t max_timed_views = 32;

// Append-only slot table: ids are indices and are never reused.
template <typename T>
struct Slots {
    std::vector<std::optional<T>> items;
    uint32_t add(T v) {
        items.emplace_back(std::move(v));
        return uint32_t(items.size() - 1);
    }
    T* get(uint32_t id) { return id < items.size() && items[id] ? &*items[id] : nullptr; }
    const T* get(uint32_t id) const { return id < items.size() && items[id] ? &*items[id] : nullptr; }
};

struct GpuMesh {
    Buffer vertices, indices;
    uint32_t index_count = 0;
    Aabb aabb;
};

struct GpuTexture {
    Image image;
    VkSampler sampler = VK_NULL_HANDLE;
};

struct GpuMaterial {
    StandardMaterial desc;
    Buffer uniform;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    bool dirty = true;
};

struct Target {
    Image color, depth;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

struct ScreenshotJob {
    std::string path;
    std::optional<TargetId> target;
    Buffer readback;
    uint32_t width = 0, height = 0;
    bool bgra = false;
    bool captured = false;
};

void image_barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                   VkImageLayout to, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                   VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = src_stage;
    b.srcAccessMask = src_access;
    b.dstStageMask = dst_stage;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cmd, &dep);
}

// Any previous use of a colour image (drawn, sampled, copied) before it becomes something else.
constexpr VkPipelineStageFlags2 any_stage = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
constexpr VkAccessFlags2 any_access = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;

void copy_matrix(float* dst, const glm::mat4& m) { std::memcpy(dst, &m[0][0], 64); }

}  // namespace

struct Renderer::Impl {
    Device& dev;
    VkDevice device;
    Allocator alloc;
    Pipelines pipes;

    std::vector<VkDescriptorPool> pools;
    std::map<std::pair<bool, bool>, VkSampler> samplers;
    GpuTexture white;

    Slots<GpuMesh> meshes;
    Slots<GpuTexture> textures;
    Slots<GpuMaterial> materials;
    Slots<Target> targets;

    // Window.
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    Swapchain swapchain;
    Image window_depth;
    uint32_t window_w = 0, window_h = 0;
    bool vsync = true;
    bool swapchain_stale = false;

    // Frame resources: one frame in flight.
    VkCommandPool cmd_pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkSemaphore acquired = VK_NULL_HANDLE;
    Buffer view_buffer;
    VkDescriptorSet view_set = VK_NULL_HANDLE;
    VkDeviceSize view_stride = 256;
    VkQueryPool queries = VK_NULL_HANDLE;
    double timestamp_period_ns = 0.0;
    std::vector<std::string> timed_names;  // names of the views timed in the frame in flight
    std::vector<std::function<void()>> deferred;  // destructions waiting for the frame in flight

    std::vector<ScreenshotJob> shots_pending, shots_in_flight;
    std::vector<Result<std::string>> shot_results;

    explicit Impl(Device& d) : dev(d), device(d.device()), alloc(d.physical(), d.device()) {}

    void wait_frame() {
        vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
        for (auto& f : deferred) f();
        deferred.clear();
    }

    VkDescriptorSet allocate_set(VkDescriptorSetLayout layout, VkDescriptorPool* out_pool) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!pools.empty()) {
                VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
                ai.descriptorPool = pools.back();
                ai.descriptorSetCount = 1;
                ai.pSetLayouts = &layout;
                VkDescriptorSet set;
                if (vkAllocateDescriptorSets(device, &ai, &set) == VK_SUCCESS) {
                    if (out_pool) *out_pool = pools.back();
                    return set;
                }
            }
            VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 256},
                                             {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 8},
                                             {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 256}};
            VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
            pci.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
            pci.maxSets = 256;
            pci.poolSizeCount = 3;
            pci.pPoolSizes = sizes;
            VkDescriptorPool pool;
            vkCreateDescriptorPool(device, &pci, nullptr, &pool);
            pools.push_back(pool);
        }
        return VK_NULL_HANDLE;
    }

    VkSampler sampler(SamplerDesc s) {
        auto key = std::make_pair(s.linear, s.repeat);
        if (auto it = samplers.find(key); it != samplers.end()) return it->second;
        VkSamplerCreateInfo ci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        ci.magFilter = ci.minFilter = s.linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        ci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
        ci.addressModeU = ci.addressModeV = ci.addressModeW =
            s.repeat ? VK_SAMPLER_ADDRESS_MODE_REPEAT : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        ci.maxLod = 0.0f;
        VkSampler smp;
        vkCreateSampler(device, &ci, nullptr, &smp);
        samplers[key] = smp;
        return smp;
    }

    Result<GpuTexture> upload_texture(const ImageData& img, SamplerDesc sd) {
        using R = Result<GpuTexture>;
        if (img.width == 0 || img.height == 0 || img.rgba.size() != size_t(img.width) * img.height * 4)
            return R::error(fmt::format("texture {}x{} has {} bytes of pixels", img.width, img.height, img.rgba.size()));
        GpuTexture t;
        t.image = create_image(device, alloc, img.width, img.height,
                               img.srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM,
                               VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
        if (!t.image.image) return R::error("out of memory for a texture");
        Buffer staging = create_buffer(device, alloc, img.rgba.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
        if (!staging.buffer) {
            destroy_image(device, alloc, t.image);
            return R::error("out of memory for a texture upload");
        }
        std::memcpy(staging.alloc.mapped, img.rgba.data(), img.rgba.size());
        dev.submit_now([&](VkCommandBuffer c) {
            image_barrier(c, t.image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_NONE, 0,
                          VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {img.width, img.height, 1};
            vkCmdCopyBufferToImage(c, staging.buffer, t.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            image_barrier(c, t.image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                          VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                          VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
        });
        destroy_buffer(device, alloc, staging);
        t.sampler = sampler(sd);
        return t;
    }

    void write_material(GpuMaterial& m) {
        const StandardMaterial& d = m.desc;
        MaterialUniform u{};
        glm::vec4 base = d.base_color.to_linear();
        std::memcpy(u.base_color, &base[0], 16);
        u.emissive[0] = d.emissive.x;
        u.emissive[1] = d.emissive.y;
        u.emissive[2] = d.emissive.z;
        u.params[0] = d.perceptual_roughness;
        u.params[1] = d.metallic;
        u.params[2] = d.reflectance;
        uint32_t flags = (d.unlit ? material_flag_unlit : 0) | (d.alpha_mode == AlphaMode::Blend ? material_flag_blend : 0);
        u.params[3] = float(flags);
        std::memcpy(m.uniform.alloc.mapped, &u, sizeof u);

        const GpuTexture* tex = d.base_color_texture ? textures.get(d.base_color_texture->value) : nullptr;
        if (!tex) tex = &white;
        VkDescriptorBufferInfo bi{m.uniform.buffer, 0, sizeof(MaterialUniform)};
        VkDescriptorImageInfo ii{tex->sampler, tex->image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet w[2] = {{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}, {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
        w[0].dstSet = m.set;
        w[0].dstBinding = 0;
        w[0].descriptorCount = 1;
        w[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        w[0].pBufferInfo = &bi;
        w[1].dstSet = m.set;
        w[1].dstBinding = 1;
        w[1].descriptorCount = 1;
        w[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w[1].pImageInfo = &ii;
        vkUpdateDescriptorSets(device, 2, w, 0, nullptr);
        m.dirty = false;
    }

    bool ensure_view_buffer(size_t views) {
        VkDeviceSize need = std::max<size_t>(views, 1) * view_stride;
        if (view_buffer.buffer && view_buffer.size >= need) return true;
        if (view_buffer.buffer) destroy_buffer(device, alloc, view_buffer);
        view_buffer = create_buffer(device, alloc, std::max<VkDeviceSize>(need, 8 * view_stride),
                                    VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
        if (!view_buffer.buffer) return false;
        if (!view_set) view_set = allocate_set(pipes.view_layout, nullptr);
        VkDescriptorBufferInfo bi{view_buffer.buffer, 0, sizeof(ViewUniform)};
        VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstSet = view_set;
        w.dstBinding = 0;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        w.pBufferInfo = &bi;
        vkUpdateDescriptorSets(device, 1, &w, 0, nullptr);
        return true;
    }

    Result<bool> recreate_swapchain() {
        vkDeviceWaitIdle(device);
        if (window_depth.image) destroy_image(device, alloc, window_depth);
        auto r = create_swapchain(dev.physical(), device, surface, {window_w, window_h}, vsync, swapchain);
        swapchain_stale = false;
        if (!r) return r;
        if (swapchain.swapchain) {
            window_depth = create_image(device, alloc, swapchain.extent.width, swapchain.extent.height, depth_format,
                                        VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);
        }
        return true;
    }
};

Result<std::unique_ptr<Renderer>> Renderer::create(const RendererOptions& options) {
    using R = Result<std::unique_ptr<Renderer>>;
    DeviceOptions dopt;
    dopt.validation = options.validation;
    dopt.app_name = options.app_name;
    if (options.window) dopt.instance_extensions = options.window->instance_extensions;
    auto dev = Device::create(dopt);
    if (!dev) return R::error(dev.error_text());

    std::unique_ptr<Renderer> r(new Renderer());
    r->device_ = std::move(dev.value());
    r->impl_ = std::make_unique<Impl>(*r->device_);
    Impl& im = *r->impl_;
    VkDevice device = im.device;

    if (auto p = create_pipelines(device, im.pipes); !p) return R::error(p.error_text());

    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = r->device_->queue_family();
    vkCreateCommandPool(device, &pci, nullptr, &im.cmd_pool);
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = im.cmd_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    vkAllocateCommandBuffers(device, &ai, &im.cmd);
    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    vkCreateFence(device, &fci, nullptr, &im.fence);
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    vkCreateSemaphore(device, &sci, nullptr, &im.acquired);

    const auto& limits = r->device_->properties().limits;
    im.view_stride = std::max<VkDeviceSize>(256, limits.minUniformBufferOffsetAlignment);
    uint32_t qn = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(r->device_->physical(), &qn, nullptr);
    std::vector<VkQueueFamilyProperties> qf(qn);
    vkGetPhysicalDeviceQueueFamilyProperties(r->device_->physical(), &qn, qf.data());
    if (qf[r->device_->queue_family()].timestampValidBits > 0 && limits.timestampPeriod > 0.0f) {
        VkQueryPoolCreateInfo qci{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        qci.queryType = VK_QUERY_TYPE_TIMESTAMP;
        qci.queryCount = max_timed_views * 2;
        vkCreateQueryPool(device, &qci, nullptr, &im.queries);
        im.timestamp_period_ns = limits.timestampPeriod;
    }

    auto white = im.upload_texture(ImageData::solid(1, 1, 255, 255, 255), {});
    if (!white) return R::error(white.error_text());
    im.white = white.value();
    if (!im.ensure_view_buffer(8)) return R::error("out of memory for the view buffer");

    if (options.window) {
        im.surface = options.window->create_surface ? options.window->create_surface(r->device_->instance())
                                                    : VK_NULL_HANDLE;
        if (!im.surface) return R::error("Could not create a Vulkan surface for the window.");
        VkBool32 present = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(r->device_->physical(), r->device_->queue_family(), im.surface, &present);
        if (!present) return R::error(fmt::format("{} cannot present to this window.", r->device_info().name));
        im.window_w = options.window->width;
        im.window_h = options.window->height;
        im.vsync = options.window->vsync;
        if (auto s = im.recreate_swapchain(); !s) return R::error(s.error_text());
    }
    return R(std::move(r));
}

Renderer::~Renderer() {
    if (!impl_) return;
    Impl& im = *impl_;
    VkDevice device = im.device;
    vkDeviceWaitIdle(device);
    for (auto& f : im.deferred) f();
    for (auto& job : im.shots_pending) destroy_buffer(device, im.alloc, job.readback);
    for (auto& job : im.shots_in_flight) destroy_buffer(device, im.alloc, job.readback);
    for (auto& m : im.meshes.items)
        if (m) {
            destroy_buffer(device, im.alloc, m->vertices);
            destroy_buffer(device, im.alloc, m->indices);
        }
    for (auto& t : im.textures.items)
        if (t) destroy_image(device, im.alloc, t->image);
    destroy_image(device, im.alloc, im.white.image);
    for (auto& m : im.materials.items)
        if (m) destroy_buffer(device, im.alloc, m->uniform);
    for (auto& t : im.targets.items)
        if (t) {
            destroy_image(device, im.alloc, t->color);
            destroy_image(device, im.alloc, t->depth);
        }
    destroy_buffer(device, im.alloc, im.view_buffer);
    if (im.window_depth.image) destroy_image(device, im.alloc, im.window_depth);
    destroy_swapchain(device, im.swapchain);
    if (im.surface) vkDestroySurfaceKHR(device_->instance(), im.surface, nullptr);
    for (auto& [k, s] : im.samplers) vkDestroySampler(device, s, nullptr);
    for (auto p : im.pools) vkDestroyDescriptorPool(device, p, nullptr);
    if (im.queries) vkDestroyQueryPool(device, im.queries, nullptr);
    vkDestroySemaphore(device, im.acquired, nullptr);
    vkDestroyFence(device, im.fence, nullptr);
    vkDestroyCommandPool(device, im.cmd_pool, nullptr);
    destroy_pipelines(im.pipes);
    impl_.reset();  // the allocator frees its blocks before the device goes
}

// ---- resources ----

Result<MeshId> Renderer::add_mesh(const MeshData& mesh) {
    using R = Result<MeshId>;
    if (std::string err = mesh.validate(); !err.empty()) return R::error(err);
    Impl& im = *impl_;
    size_t n = mesh.positions.size();
    std::vector<Vertex> verts(n);
    for (size_t i = 0; i < n; ++i) {
        Vertex& v = verts[i];
        glm::vec3 nrm = mesh.normals.empty() ? glm::vec3(0, 1, 0) : mesh.normals[i];
        glm::vec2 uv = mesh.uvs.empty() ? glm::vec2(0) : mesh.uvs[i];
        glm::vec4 col = mesh.colors.empty() ? glm::vec4(1) : mesh.colors[i];
        std::memcpy(v.position, &mesh.positions[i][0], 12);
        std::memcpy(v.normal, &nrm[0], 12);
        std::memcpy(v.uv, &uv[0], 8);
        std::memcpy(v.color, &col[0], 16);
    }
    std::vector<uint32_t> generated;
    const std::vector<uint32_t>* indices = &mesh.indices;
    if (mesh.indices.empty()) {
        generated.resize(n);
        for (uint32_t i = 0; i < n; ++i) generated[i] = i;
        indices = &generated;
    }
    VkDeviceSize vbytes = verts.size() * sizeof(Vertex), ibytes = indices->size() * 4;
    GpuMesh g;
    g.index_count = uint32_t(indices->size());
    g.aabb = *mesh.compute_aabb();
    g.vertices = create_buffer(im.device, im.alloc, vbytes,
                               VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
    g.indices = create_buffer(im.device, im.alloc, ibytes,
                              VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
    Buffer staging = create_buffer(im.device, im.alloc, vbytes + ibytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    if (!g.vertices.buffer || !g.indices.buffer || !staging.buffer) {
        destroy_buffer(im.device, im.alloc, g.vertices);
        destroy_buffer(im.device, im.alloc, g.indices);
        destroy_buffer(im.device, im.alloc, staging);
        return R::error(fmt::format("out of memory for a mesh of {} vertices", n));
    }
    std::memcpy(staging.alloc.mapped, verts.data(), vbytes);
    std::memcpy(static_cast<char*>(staging.alloc.mapped) + vbytes, indices->data(), ibytes);
    im.dev.submit_now([&](VkCommandBuffer c) {
        VkBufferCopy vc{0, 0, vbytes}, ic{vbytes, 0, ibytes};
        vkCmdCopyBuffer(c, staging.buffer, g.vertices.buffer, 1, &vc);
        vkCmdCopyBuffer(c, staging.buffer, g.indices.buffer, 1, &ic);
        VkMemoryBarrier2 mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
        mb.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
        mb.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        mb.dstStageMask = VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT;
        mb.dstAccessMask = VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_INDEX_READ_BIT;
        VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dep.memoryBarrierCount = 1;
        dep.pMemoryBarriers = &mb;
        vkCmdPipelineBarrier2(c, &dep);
    });
    destroy_buffer(im.device, im.alloc, staging);
    return MeshId{im.meshes.add(std::move(g))};
}

void Renderer::remove_mesh(MeshId id) {
    Impl& im = *impl_;
    GpuMesh* m = im.meshes.get(id.value);
    if (!m) return;
    GpuMesh g = *m;
    im.meshes.items[id.value].reset();
    im.deferred.push_back([&im, g]() mutable {
        destroy_buffer(im.device, im.alloc, g.vertices);
        destroy_buffer(im.device, im.alloc, g.indices);
    });
}

std::optional<Aabb> Renderer::mesh_aabb(MeshId id) const {
    const GpuMesh* m = impl_->meshes.get(id.value);
    return m ? std::optional<Aabb>(m->aabb) : std::nullopt;
}

Result<TextureId> Renderer::add_texture(const ImageData& image, SamplerDesc sampler) {
    auto t = impl_->upload_texture(image, sampler);
    if (!t) return Result<TextureId>::error(t.error_text());
    return TextureId{impl_->textures.add(t.value())};
}

void Renderer::remove_texture(TextureId id) {
    Impl& im = *impl_;
    GpuTexture* t = im.textures.get(id.value);
    if (!t) return;
    Image img = t->image;
    im.textures.items[id.value].reset();
    // Materials that used it fall back to white.
    for (auto& m : im.materials.items)
        if (m && m->desc.base_color_texture == id) m->dirty = true;
    im.deferred.push_back([&im, img]() mutable { destroy_image(im.device, im.alloc, img); });
}

MaterialId Renderer::add_material(const StandardMaterial& material) {
    Impl& im = *impl_;
    GpuMaterial m;
    m.desc = material;
    m.uniform = create_buffer(im.device, im.alloc, sizeof(MaterialUniform), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
    m.set = im.allocate_set(im.pipes.material_layout, &m.pool);
    return MaterialId{im.materials.add(std::move(m))};
}

void Renderer::update_material(MaterialId id, const StandardMaterial& material) {
    if (GpuMaterial* m = impl_->materials.get(id.value); m && !(m->desc == material)) {
        m->desc = material;
        m->dirty = true;
    }
}

void Renderer::remove_material(MaterialId id) {
    Impl& im = *impl_;
    GpuMaterial* m = im.materials.get(id.value);
    if (!m) return;
    GpuMaterial g = *m;
    im.materials.items[id.value].reset();
    im.deferred.push_back([&im, g]() mutable {
        destroy_buffer(im.device, im.alloc, g.uniform);
        if (g.set) vkFreeDescriptorSets(im.device, g.pool, 1, &g.set);
    });
}

const StandardMaterial* Renderer::material(MaterialId id) const {
    const GpuMaterial* m = impl_->materials.get(id.value);
    return m ? &m->desc : nullptr;
}

Result<TargetId> Renderer::create_target(uint32_t width, uint32_t height) {
    using R = Result<TargetId>;
    if (width == 0 || height == 0) return R::error(fmt::format("render target size {}x{} is empty", width, height));
    Impl& im = *impl_;
    Target t;
    t.color = create_image(im.device, im.alloc, width, height, target_format,
                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                               VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                           VK_IMAGE_ASPECT_COLOR_BIT);
    t.depth = create_image(im.device, im.alloc, width, height, depth_format,
                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);
    if (!t.color.image || !t.depth.image) {
        destroy_image(im.device, im.alloc, t.color);
        destroy_image(im.device, im.alloc, t.depth);
        return R::error(fmt::format("out of memory for a {}x{} render target", width, height));
    }
    return TargetId{im.targets.add(std::move(t))};
}

void Renderer::destroy_target(TargetId id) {
    Impl& im = *impl_;
    Target* t = im.targets.get(id.value);
    if (!t) return;
    Target g = *t;
    im.targets.items[id.value].reset();
    im.deferred.push_back([&im, g]() mutable {
        destroy_image(im.device, im.alloc, g.color);
        destroy_image(im.device, im.alloc, g.depth);
    });
}

std::optional<glm::uvec2> Renderer::target_size(TargetId id) const {
    const Target* t = impl_->targets.get(id.value);
    if (!t) return std::nullopt;
    return glm::uvec2(t->color.width, t->color.height);
}

Result<ImageData> Renderer::read_target(TargetId id) {
    using R = Result<ImageData>;
    Impl& im = *impl_;
    im.wait_frame();
    Target* t = im.targets.get(id.value);
    if (!t) return R::error("no such render target");
    ImageData out;
    out.width = t->color.width;
    out.height = t->color.height;
    out.rgba.resize(size_t(out.width) * out.height * 4);
    Buffer rb = create_buffer(im.device, im.alloc, out.rgba.size(), VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    if (!rb.buffer) return R::error("out of memory for a read-back");
    VkImageLayout layout = t->layout;
    im.dev.submit_now([&](VkCommandBuffer c) {
        image_barrier(c, t->color.image, VK_IMAGE_ASPECT_COLOR_BIT, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      any_stage, any_access, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {out.width, out.height, 1};
        vkCmdCopyImageToBuffer(c, t->color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, rb.buffer, 1, &region);
        image_barrier(c, t->color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT, 0, any_stage, 0);
    });
    t->layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    std::memcpy(out.rgba.data(), rb.alloc.mapped, out.rgba.size());
    destroy_buffer(im.device, im.alloc, rb);
    return out;
}

// ---- window ----

bool Renderer::has_window() const { return impl_->surface != VK_NULL_HANDLE; }

std::optional<VkImageView> Renderer::target_view(TargetId id) const {
    const Target* t = impl_->targets.get(id.value);
    if (!t) return std::nullopt;
    return t->color.view;
}

VkFormat Renderer::window_format() const {
    return impl_->surface != VK_NULL_HANDLE ? impl_->swapchain.format : target_format;
}

void Renderer::resize_window(uint32_t width, uint32_t height) {
    Impl& im = *impl_;
    if (width == im.window_w && height == im.window_h) return;
    im.window_w = width;
    im.window_h = height;
    im.swapchain_stale = true;
}

void Renderer::set_vsync(bool vsync) {
    Impl& im = *impl_;
    if (vsync == im.vsync) return;
    im.vsync = vsync;
    im.swapchain_stale = true;
}

bool Renderer::vsync() const { return impl_->vsync; }

glm::uvec2 Renderer::window_size() const { return {impl_->window_w, impl_->window_h}; }

std::optional<glm::uvec2> Renderer::view_size(const ViewDesc& view) const {
    if (view.target) return target_size(*view.target);
    if (!has_window() || impl_->window_w == 0 || impl_->window_h == 0) return std::nullopt;
    return glm::uvec2(impl_->window_w, impl_->window_h);
}

std::optional<CameraView> Renderer::camera_view(const ViewDesc& view) const {
    auto size = view_size(view);
    if (!size) return std::nullopt;
    return CameraView{view.camera_world, view.projection, glm::vec2(*size)};
}

void Renderer::request_screenshot(std::string path, std::optional<TargetId> target) {
    impl_->shots_pending.push_back({std::move(path), target});
}

std::vector<Result<std::string>> Renderer::take_screenshot_results() {
    return std::exchange(impl_->shot_results, {});
}

void Renderer::wait_idle() {
    impl_->wait_frame();
    vkDeviceWaitIdle(impl_->device);
}

// ---- frame ----

Result<FrameStats> Renderer::render(const FrameDesc& frame) {
    using R = Result<FrameStats>;
    Impl& im = *impl_;
    VkDevice device = im.device;
    auto frame_start = Clock::now();
    FrameStats stats;

    im.wait_frame();

    // GPU times of the frame that just finished.
    std::map<std::string, double> gpu_ms;
    if (im.queries && !im.timed_names.empty()) {
        std::vector<uint64_t> ts(im.timed_names.size() * 2);
        if (vkGetQueryPoolResults(device, im.queries, 0, uint32_t(ts.size()), ts.size() * 8, ts.data(), 8,
                                  VK_QUERY_RESULT_64_BIT) == VK_SUCCESS)
            for (size_t i = 0; i < im.timed_names.size(); ++i)
                gpu_ms[im.timed_names[i]] = double(ts[2 * i + 1] - ts[2 * i]) * im.timestamp_period_ns / 1e6;
    }
    im.timed_names.clear();
    std::vector<PassTiming> timings;

    for (auto& m : im.materials.items)
        if (m && m->dirty) im.write_material(*m);

    std::vector<const ViewDesc*> views;
    for (const auto& v : frame.views) views.push_back(&v);
    std::stable_sort(views.begin(), views.end(), [](auto* a, auto* b) { return a->order < b->order; });

    // The window image, acquired only when some view draws into it.
    bool wants_window = im.surface && std::any_of(views.begin(), views.end(), [](auto* v) { return !v->target; });
    if (wants_window && im.swapchain_stale) {
        if (auto s = im.recreate_swapchain(); !s) return R::error(s.error_text());
    }
    uint32_t image_index = UINT32_MAX;
    if (wants_window && im.swapchain.swapchain) {
        VkResult r = vkAcquireNextImageKHR(device, im.swapchain.swapchain, UINT64_MAX, im.acquired, VK_NULL_HANDLE,
                                           &image_index);
        if (r == VK_ERROR_OUT_OF_DATE_KHR) {
            im.swapchain_stale = true;
            image_index = UINT32_MAX;
        } else if (r == VK_SUBOPTIMAL_KHR) {
            im.swapchain_stale = true;
        } else if (r != VK_SUCCESS) {
            return R::error(fmt::format("Cannot acquire a window image ({}).", vk_result_name(r)));
        }
    }
    bool window_ok = image_index != UINT32_MAX;

    if (!im.ensure_view_buffer(views.size())) return R::error("out of memory for the view buffer");

    vkResetFences(device, 1, &im.fence);
    vkResetCommandBuffer(im.cmd, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(im.cmd, &bi);
    VkCommandBuffer cmd = im.cmd;
    if (im.queries) vkCmdResetQueryPool(cmd, im.queries, 0, max_timed_views * 2);

    VkImageLayout window_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    glm::vec4 ambient = frame.ambient.color.to_linear() * frame.ambient.brightness;
    glm::vec4 sun_color{0.0f}, sun_dir{0.0f};
    if (frame.sun) {
        sun_color = frame.sun->color.to_linear() * frame.sun->illuminance;
        glm::vec3 d = frame.sun->direction;
        float len = glm::length(d);
        sun_dir = len > 0.0f ? glm::vec4(d / len, 1.0f) : glm::vec4(0.0f);
    }

    struct Sorted {
        const DrawItem* item;
        const GpuMesh* mesh;
        GpuMaterial* mat;
        PipelineKey key;
        float depth;
    };
    std::vector<Sorted> opaque, blended;

    for (size_t vi = 0; vi < views.size(); ++vi) {
        const ViewDesc& view = *views[vi];
        auto view_start = Clock::now();
        VkImage color_image;
        VkImageView color_view;
        VkFormat color_format;
        VkImageLayout* layout;
        const Image* depth;
        uint32_t w, h;
        if (view.target) {
            Target* t = im.targets.get(view.target->value);
            if (!t) continue;
            color_image = t->color.image;
            color_view = t->color.view;
            color_format = target_format;
            layout = &t->layout;
            depth = &t->depth;
            w = t->color.width;
            h = t->color.height;
        } else {
            if (!window_ok) continue;
            color_image = im.swapchain.images[image_index];
            color_view = im.swapchain.views[image_index];
            color_format = im.swapchain.format;
            layout = &window_layout;
            depth = &im.window_depth;
            w = im.swapchain.extent.width;
            h = im.swapchain.extent.height;
        }
        ++stats.views;
        std::string name = view.name.empty() ? fmt::format("camera{}", view.order) : view.name;
        uint32_t timed = im.queries && im.timed_names.size() < max_timed_views ? uint32_t(im.timed_names.size())
                                                                                : UINT32_MAX;
        if (timed != UINT32_MAX) {
            im.timed_names.push_back(name);
            vkCmdWriteTimestamp2(cmd, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, im.queries, timed * 2);
        }

        CameraView cam{view.camera_world, view.projection, glm::vec2(float(w), float(h))};
        glm::mat4 view_proj = cam.view_projection();
        ViewUniform u{};
        copy_matrix(u.view_proj, view_proj);
        glm::vec3 cam_pos = cam.position();
        std::memcpy(u.camera_pos, &cam_pos[0], 12);
        std::memcpy(u.ambient, &ambient[0], 16);
        std::memcpy(u.sun_dir, &sun_dir[0], 16);
        std::memcpy(u.sun_color, &sun_color[0], 16);
        u.params[0] = exposure_from_ev100(view.ev100);
        uint32_t view_offset = uint32_t(vi * im.view_stride);
        std::memcpy(static_cast<char*>(im.view_buffer.alloc.mapped) + view_offset, &u, sizeof u);

        // Cull against the frustum, then sort: opaque by state, blended back to front.
        Frustum frustum = Frustum::from_view_projection(view_proj);
        glm::vec3 forward = -glm::vec3(view.camera_world[2]);
        opaque.clear();
        blended.clear();
        for (const DrawItem& d : frame.draws) {
            const GpuMesh* mesh = im.meshes.get(d.mesh.value);
            GpuMaterial* mat = im.materials.get(d.material.value);
            if (!mesh || !mat) continue;
            Aabb box = mesh->aabb.transformed(d.model);
            if (!frustum.intersects(box)) {
                ++stats.draws_culled;
                continue;
            }
            PipelineKey key{MaterialKind::Standard, mat->desc.alpha_mode, mat->desc.cull_mode, color_format, depth_format};
            float dist = glm::dot(box.center() - cam_pos, forward);
            (key.alpha == AlphaMode::Blend ? blended : opaque).push_back({&d, mesh, mat, key, dist});
        }
        std::sort(opaque.begin(), opaque.end(), [](const Sorted& a, const Sorted& b) {
            if (a.key != b.key) return a.key < b.key;
            if (a.mat != b.mat) return a.mat < b.mat;
            return a.mesh < b.mesh;
        });
        std::stable_sort(blended.begin(), blended.end(), [](const Sorted& a, const Sorted& b) { return a.depth > b.depth; });

        image_barrier(cmd, color_image, VK_IMAGE_ASPECT_COLOR_BIT, *layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      any_stage, any_access, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                      VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
        *layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        image_barrier(cmd, depth->image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                      VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                      VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                      VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);

        VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        color.imageView = color_view;
        color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        color.loadOp = view.clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        if (view.clear) {
            glm::vec4 c = view.clear->to_linear();
            color.clearValue.color = {{c.r, c.g, c.b, c.a}};
        }
        VkRenderingAttachmentInfo depth_att{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        depth_att.imageView = depth->view;
        depth_att.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
        depth_att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        depth_att.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        depth_att.clearValue.depthStencil = {1.0f, 0};
        VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
        ri.renderArea = {{0, 0}, {w, h}};
        ri.layerCount = 1;
        ri.colorAttachmentCount = 1;
        ri.pColorAttachments = &color;
        ri.pDepthAttachment = &depth_att;
        vkCmdBeginRendering(cmd, &ri);
        VkViewport viewport{0.0f, 0.0f, float(w), float(h), 0.0f, 1.0f};
        VkRect2D scissor{{0, 0}, {w, h}};
        vkCmdSetViewport(cmd, 0, 1, &viewport);
        vkCmdSetScissor(cmd, 0, 1, &scissor);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, im.pipes.layout, 0, 1, &im.view_set, 1,
                                &view_offset);

        VkPipeline bound_pipeline = VK_NULL_HANDLE;
        const GpuMaterial* bound_mat = nullptr;
        const GpuMesh* bound_mesh = nullptr;
        auto draw_list = [&](const std::vector<Sorted>& list) {
            for (const Sorted& s : list) {
                VkPipeline p = im.pipes.get(s.key);
                if (!p) continue;
                if (p != bound_pipeline) {
                    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
                    bound_pipeline = p;
                }
                if (s.mat != bound_mat) {
                    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, im.pipes.layout, 1, 1, &s.mat->set, 0,
                                            nullptr);
                    bound_mat = s.mat;
                }
                if (s.mesh != bound_mesh) {
                    VkDeviceSize zero = 0;
                    vkCmdBindVertexBuffers(cmd, 0, 1, &s.mesh->vertices.buffer, &zero);
                    vkCmdBindIndexBuffer(cmd, s.mesh->indices.buffer, 0, VK_INDEX_TYPE_UINT32);
                    bound_mesh = s.mesh;
                }
                float push[32];
                copy_matrix(push, s.item->model);
                copy_matrix(push + 16, glm::transpose(glm::inverse(s.item->model)));
                vkCmdPushConstants(cmd, im.pipes.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, push);
                vkCmdDrawIndexed(cmd, s.mesh->index_count, 1, 0, 0, 0);
                ++stats.draws_submitted;
            }
        };
        draw_list(opaque);
        draw_list(blended);
        vkCmdEndRendering(cmd);
        if (view.overlay) view.overlay(cmd, color_view, {w, h});

        if (view.target) {
            image_barrier(cmd, color_image, VK_IMAGE_ASPECT_COLOR_BIT, *layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COPY_BIT,
                          VK_ACCESS_2_SHADER_SAMPLED_READ_BIT | VK_ACCESS_2_TRANSFER_READ_BIT);
            *layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        }
        if (timed != UINT32_MAX)
            vkCmdWriteTimestamp2(cmd, VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, im.queries, timed * 2 + 1);
        PassTiming pt{fmt::format("render/{}", name), ms_since(view_start), std::nullopt};
        if (auto it = gpu_ms.find(name); it != gpu_ms.end()) pt.gpu_ms = it->second;
        timings.push_back(std::move(pt));
    }

    // Screenshots: copy the frame's picture into host memory before it is presented.
    for (auto& job : im.shots_pending) {
        VkImage src;
        VkImageLayout* layout;
        uint32_t w, h;
        if (job.target) {
            Target* t = im.targets.get(job.target->value);
            if (!t) {
                im.shot_results.push_back(Result<std::string>::error(fmt::format("Cannot save {}: no such render target.", job.path)));
                continue;
            }
            src = t->color.image;
            layout = &t->layout;
            w = t->color.width;
            h = t->color.height;
        } else {
            if (!im.surface) {
                im.shot_results.push_back(Result<std::string>::error(fmt::format("Cannot save {}: there is no window.", job.path)));
                continue;
            }
            if (!window_ok || window_layout == VK_IMAGE_LAYOUT_UNDEFINED) {
                im.shots_in_flight.push_back(std::move(job));  // retried next frame
                continue;
            }
            src = im.swapchain.images[image_index];
            layout = &window_layout;
            w = im.swapchain.extent.width;
            h = im.swapchain.extent.height;
            job.bgra = im.swapchain.format == VK_FORMAT_B8G8R8A8_SRGB || im.swapchain.format == VK_FORMAT_B8G8R8A8_UNORM;
        }
        job.readback = create_buffer(device, im.alloc, VkDeviceSize(w) * h * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
        if (!job.readback.buffer) {
            im.shot_results.push_back(Result<std::string>::error(fmt::format("Cannot save {}: out of memory.", job.path)));
            continue;
        }
        job.width = w;
        job.height = h;
        VkImageLayout back = *layout;
        image_barrier(cmd, src, VK_IMAGE_ASPECT_COLOR_BIT, back, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, any_stage,
                      any_access, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {w, h, 1};
        vkCmdCopyImageToBuffer(cmd, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, job.readback.buffer, 1, &region);
        image_barrier(cmd, src, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, back,
                      VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, any_stage, any_access);
        job.captured = true;
        im.shots_in_flight.push_back(std::move(job));
    }
    im.shots_pending.clear();

    if (window_ok) {
        // A window image acquired but never drawn (its views skipped) is still presented, cleared.
        if (window_layout == VK_IMAGE_LAYOUT_UNDEFINED) {
            VkImage img = im.swapchain.images[image_index];
            image_barrier(cmd, img, VK_IMAGE_ASPECT_COLOR_BIT, window_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_PIPELINE_STAGE_2_NONE, 0, VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
            VkClearColorValue black{{0, 0, 0, 1}};
            VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCmdClearColorImage(cmd, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
            window_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        }
        image_barrier(cmd, im.swapchain.images[image_index], VK_IMAGE_ASPECT_COLOR_BIT, window_layout,
                      VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, any_stage, any_access, VK_PIPELINE_STAGE_2_NONE, 0);
    }
    vkEndCommandBuffer(cmd);

    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    if (window_ok) {
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &im.acquired;
        si.pWaitDstStageMask = &wait_stage;
        si.signalSemaphoreCount = 1;
        si.pSignalSemaphores = &im.swapchain.render_done[image_index];
    }
    if (VkResult r = vkQueueSubmit(device_->queue(), 1, &si, im.fence); r != VK_SUCCESS)
        return R::error(fmt::format("Drawing failed ({}).", vk_result_name(r)));

    if (window_ok) {
        VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
        pi.waitSemaphoreCount = 1;
        pi.pWaitSemaphores = &im.swapchain.render_done[image_index];
        pi.swapchainCount = 1;
        pi.pSwapchains = &im.swapchain.swapchain;
        pi.pImageIndices = &image_index;
        VkResult r = vkQueuePresentKHR(device_->queue(), &pi);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR)
            im.swapchain_stale = true;
        else if (r != VK_SUCCESS)
            return R::error(fmt::format("Presenting failed ({}).", vk_result_name(r)));
        stats.presented = true;
    }

    // Write the captured screenshots once the GPU is done with them.
    bool any_captured = std::any_of(im.shots_in_flight.begin(), im.shots_in_flight.end(), [](auto& j) { return j.captured; });
    if (any_captured) {
        vkWaitForFences(device, 1, &im.fence, VK_TRUE, UINT64_MAX);
        std::vector<ScreenshotJob> retry;
        for (auto& job : im.shots_in_flight) {
            if (!job.captured) {
                retry.push_back(std::move(job));
                continue;
            }
            ImageData img;
            img.width = job.width;
            img.height = job.height;
            img.rgba.resize(size_t(job.width) * job.height * 4);
            std::memcpy(img.rgba.data(), job.readback.alloc.mapped, img.rgba.size());
            if (job.bgra)
                for (size_t i = 0; i < img.rgba.size(); i += 4) std::swap(img.rgba[i], img.rgba[i + 2]);
            for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;  // the picture as shown
            destroy_buffer(device, im.alloc, job.readback);
            auto w = write_png(job.path, img);
            if (w) {
                spdlog::info("[render] screenshot saved to {}", job.path);
                im.shot_results.push_back(job.path);
            } else {
                spdlog::error("[render] {}", w.error_text());
                im.shot_results.push_back(Result<std::string>::error(w.error_text()));
            }
        }
        im.shots_in_flight = std::move(retry);
    }
    im.shots_pending.insert(im.shots_pending.end(), std::make_move_iterator(im.shots_in_flight.begin()),
                            std::make_move_iterator(im.shots_in_flight.end()));
    im.shots_in_flight.clear();

    timings.push_back({"render/frame", ms_since(frame_start), std::nullopt});
    timings_ = std::move(timings);
    return stats;
}

}  // namespace engine::render
