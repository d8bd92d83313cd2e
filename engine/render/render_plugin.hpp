#pragma once
// The renderer in the ECS.
//
//   app.add_plugin(platform::WindowPlugin{...});
//   app.add_plugin(render::RenderPlugin{});
//   render::MeshHandle mesh = world.resource_mut<render::Meshes>().add(render::make_cuboid({1, 1, 1}));
//   render::MaterialHandle mat = world.resource_mut<render::StandardMaterials>().add({.base_color =
//   Color::srgb(1, 0, 0)}); world.spawn(render::Mesh3d{mesh}, render::MeshMaterial3d{mat}, ecs::Transform{});
//   world.spawn(render::Camera3d{}, render::Camera{}, render::Projection{}, ecs::Transform::from_xyz(0, 2,
//   8));
//
// Without a window the plugin renders what would go to the window into an offscreen image of
// `offscreen_size`, so headless runs can still be checked and screenshotted. When no device can be
// had, the error is logged and the app asked to exit with status 1.
#include "engine/ecs/app.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/diagnostics.hpp"
#include "engine/render/renderer.hpp"

#include <glm/glm.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine::render {

// Drawing components hold strong handles: a despawned entity lets go of its mesh and material.
struct Mesh3d {
    MeshHandle mesh;
};
struct MeshMaterial3d {
    MaterialHandle material;
};
// Instead of MeshMaterial3d: a material of ExtendedMaterials or of CustomMaterials.
struct MeshExtendedMaterial3d {
    MaterialHandle material;
};
struct MeshCustomMaterial3d {
    MaterialHandle material;
};
// World-space joint matrices (joint global transform x inverse bind matrix) of a skinned mesh
// entity: with them its mesh is drawn skinned, without its own transform.
struct SkinJoints {
    std::vector<glm::mat4> matrices;
};
// Markers: the mesh casts no shadow; the mesh shows no shadow falling on it.
struct NotShadowCaster {};
struct NotShadowReceiver {};

// Which cameras see an entity: bit n is layer n. A camera draws only the entities (and is lit only by
// the lights) that share a layer with it. An entity without the component takes its parent's, so a
// scene instanced under an entity, and anything attached to it later, is on the layers of its root;
// a root without one is on layer 0, as are cameras without one.
struct RenderLayers {
    uint32_t mask = 1;

    // Layers 0 to 31; others name no layer.
    static constexpr RenderLayers layer(uint32_t n) { return {n < 32 ? 1u << n : 0u}; }
    constexpr RenderLayers with(uint32_t n) const { return {mask | layer(n).mask}; }
    constexpr bool intersects(RenderLayers other) const { return (mask & other.mask) != 0; }
    friend bool operator==(const RenderLayers&, const RenderLayers&) = default;
};

enum class ClearColorConfig : uint8_t { Default, Custom, None };

struct Camera {
    int order = 0;
    ClearColorConfig clear = ClearColorConfig::Default;
    Color clear_color{};  // used with ClearColorConfig::Custom
    TargetHandle target;  // empty: the primary window; the camera keeps its target alive
    bool is_active = true;
    float ev100 = kDefaultEv100;
};
// Marks a 3D camera; cameras need Camera and a transform, Projection is optional.
struct Camera3d {};
struct Projection {
    PerspectiveProjection perspective;
};

// The default clear colour of cameras.
struct ClearColor {
    Color color = Color::srgb(0.169f, 0.169f, 0.169f);
};

// Light components; a directional light shines along its entity's forward (-Z).
// With shadows, a CascadeShadowConfig on the same entity splits its shadow map (default: one cascade).
struct DirectionalLightComponent {
    Color color{};
    float illuminance = 10000.0f;
    bool shadows_enabled = false;
    float shadow_depth_bias = 0.02f;
    float shadow_normal_bias = 1.8f;
};
using DirectionalLight3d = DirectionalLightComponent;
// A point light at its entity's position; intensity in lumens.
struct PointLightComponent {
    Color color{};
    float intensity = 1'000'000.0f;
    float range = 20.0f;
    float radius = 0.0f;
};
using PointLight3d = PointLightComponent;

// Resource: the global ambient light.
struct GlobalAmbientLight {
    Color color{};
    float brightness = 80.0f;
};

// Resource: the renderer, when one could be created.
struct RenderContext {
    std::unique_ptr<Renderer> renderer;
    std::optional<TargetId> offscreen_window;  // stands in for the window when headless
    std::shared_ptr<void> keep_alive;          // the native window outlives its surface
    // GPU objects of other modules (the UI pass): declared last, so released before the renderer.
    std::vector<std::shared_ptr<void>> gpu_users;
};

// Recorded over the picture of the window camera (the highest-order camera drawing into the window),
// after its 3D pass: how the UI gets on top. Set by the UI's render system before `render_system`.
struct WindowOverlay {
    std::function<void(VkCommandBuffer cmd, VkImageView color, glm::uvec2 extent)> record;
};

struct RenderPlugin {
    bool validation = false;
    glm::uvec2 offscreen_size{320, 180};
    uint32_t shadow_map_size = 2048;  // texels per side of each sun shadow cascade
    void build(ecs::App& app);
};

// "fps" and "frame_time" (milliseconds) each frame.
struct FrameTimeDiagnosticsPlugin {
    size_t max_history = 120;
    double smoothing = 2.0 / 121.0;
    void build(ecs::App& app);
};

// An image for a camera to draw into (Camera::target), of the given size and format, added to the
// RenderTargets store; headless apps get one too (plain data). It lives while a handle of it does; the
// GPU image is made before the next frame draws and destroyed, after the last handle drops, once no
// frame in flight uses it. A UI image node shows it with `ImageNode::render_target = ui_image_id(h)`.
TargetHandle create_render_target(ecs::World& world, glm::uvec2 size,
                                  TargetFormat format = TargetFormat::Rgba8Srgb);
inline uint64_t ui_image_id(const TargetHandle& target) {
    return target ? target.id().value : 0;
}
// The renderer's target behind an entry of RenderTargets; none before the render system has made it,
// after it is gone, or without a renderer.
std::optional<TargetId> gpu_target(const ecs::World& world, TargetId target);
// The colour view that shows the target with that UI image id (for the UI pass), once drawn.
std::optional<VkImageView> render_target_view(const ecs::World& world, uint64_t ui_image_id);

// Counts of the render stores' entries and of the renderer's GPU objects, also published each frame to
// the DiagnosticsStore as "render/resources/<name>" (names: meshes, images, materials, shaders, targets,
// gpu_meshes, gpu_textures, gpu_materials, gpu_shaders, gpu_targets, gpu_pending_destroy, gpu_bytes).
std::map<std::string, double> render_resource_counts(ecs::World& world);

// Saves the next frame of the window as a PNG file (the outcome is logged).
void request_screenshot(ecs::World& world, std::string path);

// The camera entity's view: its placement, projection and the logical size of its target.
std::optional<CameraView> camera_view(ecs::World& world, ecs::Entity camera);
std::optional<glm::vec2> world_to_viewport(ecs::World& world, ecs::Entity camera, glm::vec3 point);
std::optional<Ray3d> viewport_to_world(ecs::World& world, ecs::Entity camera, glm::vec2 point);

// The Render-schedule system (public for ordering).
void render_system(ecs::World& world);

}  // namespace engine::render
