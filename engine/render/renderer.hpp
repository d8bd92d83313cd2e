#pragma once
// The renderer: owns the device, GPU resources, pipelines, targets and the window swapchain.
// Plain C++ with no ECS or window-system types, so it also runs headless (offscreen targets only).
#include "engine/render/camera.hpp"
#include "engine/render/device.hpp"
#include "engine/render/handles.hpp"
#include "engine/render/image.hpp"
#include "engine/render/light.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/result.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::render {

// The window the renderer presents to; the window layer fills it in.
struct WindowSurface {
    std::vector<std::string> instance_extensions;
    std::function<VkSurfaceKHR(VkInstance)> create_surface;  // VK_NULL_HANDLE on failure
    uint32_t width = 0, height = 0;                          // physical pixels
    bool vsync = true;
};

struct RendererOptions {
    bool validation = false;
    std::optional<WindowSurface> window;  // none: headless
    std::string app_name = "engine";
    uint32_t shadow_map_size = 2048;  // texels per side of each shadow cascade
};

// One camera's pass. Views into targets run first, then views into the window, each group in
// ascending `order`; equal orders keep their list order.
struct ViewDesc {
    glm::mat4 camera_world{1.0f};
    PerspectiveProjection projection;
    std::optional<TargetId> target;                              // none: the window
    std::optional<Color> clear = Color::srgb(0.0f, 0.0f, 0.0f);  // none: keep what is there
    int order = 0;
    float ev100 = kDefaultEv100;
    // Render layers (bit n: layer n): the view draws, and is lit by, only what shares one with it.
    uint32_t layers = 1;
    std::string name;  // for diagnostics; empty gives "camera{order}"
    // A target standing in for the window (headless apps): drawn with the window's views, after the
    // other targets.
    bool stands_for_window = false;
    // Drawn over the view's picture once its 3D pass has ended (the UI): the colour image is still in
    // COLOR_ATTACHMENT_OPTIMAL layout and keeps its content.
    std::function<void(VkCommandBuffer cmd, VkImageView color, glm::uvec2 extent)> overlay;
};

struct DrawItem {
    MeshId mesh;
    MaterialId material;
    glm::mat4 model{1.0f};
    bool casts_shadows = true;
    bool receives_shadows = true;
    // Skinned meshes: FrameDesc::joint_matrices[joint_offset, joint_offset + joint_count) are the
    // world-space joint matrices; the model matrix is then only used for culling.
    uint32_t joint_offset = 0;
    uint32_t joint_count = 0;
    uint32_t layers = 1;  // render layers: drawn (and casting shadows) only in views that share one
};

struct FrameDesc {
    std::vector<ViewDesc> views;
    std::vector<DrawItem> draws;
    AmbientLight ambient;
    std::optional<DirectionalLight> sun;
    std::vector<PointLight> point_lights;  // the nearest kMaxPointLights (16) to each camera light it
    std::vector<glm::mat4> joint_matrices;
};

struct FrameStats {
    uint32_t views = 0;
    uint32_t draws_submitted = 0;
    uint32_t draws_culled = 0;
    uint32_t shadow_draws = 0;
    bool presented = false;
};

// Time of one pass in milliseconds; gpu_ms is that of the last finished frame (not on CPU devices).
struct PassTiming {
    std::string name;
    double cpu_ms = 0.0;
    std::optional<double> gpu_ms;
};

// GPU objects alive, and destructions waiting for the frame in flight to finish.
struct ResourceCounts {
    size_t meshes = 0;
    size_t textures = 0;  // target textures included
    size_t materials = 0;
    size_t shaders = 0;
    size_t pending_destroy = 0;
    uint64_t bytes_in_use = 0;  // device memory handed out by the allocator
    size_t targets = 0;         // render targets, the headless window's included
};

class Renderer {
public:
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    static Result<std::unique_ptr<Renderer>> create(const RendererOptions& options);

    Device& device() { return *device_; }
    const DeviceInfo& device_info() const { return device_->info(); }
    uint32_t validation_message_count() const { return device_->validation_message_count(); }

    // Resources. Invalid input gives an error text; removal is deferred until the GPU is done.
    Result<MeshId> add_mesh(const MeshData& mesh);
    void remove_mesh(MeshId id);
    std::optional<Aabb> mesh_aabb(MeshId id) const;

    Result<TextureId> add_texture(const ImageData& image, SamplerDesc sampler = {});
    void remove_texture(TextureId id);

    MaterialId add_material(const StandardMaterial& material);
    void update_material(MaterialId id, const StandardMaterial& material);
    void remove_material(MaterialId id);
    const StandardMaterial* material(MaterialId id) const;

    // Shader files. A fragment extension is the fragment stage's main() compiled after the standard
    // material's declarations: View `view`, Material `material`, `base_texture`, the inputs `in_world`,
    // `in_normal`, `in_uv`, `in_color`, output `out_color`, and the helpers `standard_base_color()`,
    // `standard_normal()`, `pbr_light(...)`, `sun_visibility(world, n)`, `tonemap(x)`.
    // A material shader holds both stages (#ifdef VERTEX / #ifdef FRAGMENT); before it come `view`,
    // the vertex inputs (in_position, in_normal, in_uv, in_color at locations 0 to 3) and the push
    // constants `draw.model`, `draw.normal_matrix` (vertex stage), or the lighting helpers (fragment).
    Result<ShaderId> add_fragment_extension(const ShaderSource& source);
    Result<ShaderId> add_material_shader(const ShaderSource& source);
    void remove_shader(ShaderId id);
    // Errors: an unknown shader or texture.
    Result<MaterialId> add_extended_material(const ExtendedMaterial& material);
    Result<MaterialId> add_custom_material(const CustomMaterial& material);
    void update_extended_material(MaterialId id, const ExtendedMaterial& material);
    void update_custom_material(MaterialId id, const CustomMaterial& material);

    // Offscreen colour targets (sRGB RGBA8, each with its own depth buffer).
    Result<TargetId> create_target(uint32_t width, uint32_t height);
    Result<TargetId> create_target(uint32_t width, uint32_t height, TargetFormat format);
    // A texture showing a target's last picture, for materials; removed with remove_texture (the
    // target stays) or when the target is destroyed.
    Result<TextureId> target_texture(TargetId id);
    void destroy_target(TargetId id);
    std::optional<glm::uvec2> target_size(TargetId id) const;
    // Copies a target's last picture back to the CPU; waits for the GPU.
    Result<ImageData> read_target(TargetId id);
    // A target's colour view, sampled in SHADER_READ_ONLY_OPTIMAL layout once drawn.
    std::optional<VkImageView> target_view(TargetId id) const;
    // Colour format of what views without a target draw into (the swapchain), else of the targets.
    VkFormat window_format() const;

    // Window. A zero size (minimised) skips presenting until the next non-zero size.
    bool has_window() const;
    void resize_window(uint32_t width, uint32_t height);
    void set_vsync(bool vsync);
    bool vsync() const;
    glm::uvec2 window_size() const;

    // Size of what a view draws into, in pixels; none for a missing target or no window.
    std::optional<glm::uvec2> view_size(const ViewDesc& view) const;
    // The view's camera for world-to-viewport and viewport-to-world.
    std::optional<CameraView> camera_view(const ViewDesc& view) const;

    // Draws every view and presents the window. Screenshots requested before are written after it.
    Result<FrameStats> render(const FrameDesc& frame);

    // Saves the next frame's picture of the window (or of `target`) as a PNG file.
    void request_screenshot(std::string path, std::optional<TargetId> target = std::nullopt);
    // Outcome of the screenshots written by the last frames: path or error text.
    std::vector<Result<std::string>> take_screenshot_results();

    const std::vector<PassTiming>& pass_timings() const { return timings_; }

    ResourceCounts resource_counts() const;

    void wait_idle();

    struct Impl;

private:
    Renderer() = default;
    std::unique_ptr<Device> device_;
    std::unique_ptr<Impl> impl_;
    std::vector<PassTiming> timings_;
};

}  // namespace engine::render
