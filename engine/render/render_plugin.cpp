#include "engine/render/render_plugin.hpp"

#include "engine/ecs/query.hpp"
#include "engine/ecs/time.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/platform/window_plugin.hpp"

#include <spdlog/spdlog.h>

#include <cmath>
#include <map>

namespace engine::render {

using ecs::World;

namespace {

struct ScreenshotRequests {
    std::vector<std::string> paths;
};

// GPU copies of the asset stores: asset id -> (GPU id, revision uploaded).
struct GpuSync {
    std::map<uint32_t, std::pair<MeshId, uint64_t>> meshes;
    std::map<uint32_t, std::pair<TextureId, uint64_t>> textures;
    std::map<uint32_t, std::pair<MaterialId, uint64_t>> materials;
};

template <typename Store, typename Map, typename Remove>
void drop_removed(Store& store, Map& map, Remove&& remove) {
    for (auto id : store.take_removed())
        if (auto it = map.find(id.value); it != map.end()) {
            remove(it->second.first);
            map.erase(it);
        }
}

void sync_assets(World& world, Renderer& r, GpuSync& sync) {
    if (auto* images = world.get_resource_mut<Images>()) {
        drop_removed(*images, sync.textures, [&](TextureId t) { r.remove_texture(t); });
        images->for_each([&](TextureId id, const ImageData& img, uint64_t rev) {
            auto it = sync.textures.find(id.value);
            if (it != sync.textures.end() && it->second.second == rev) return;
            auto sampler = images->samplers.contains(id.value) ? images->samplers.at(id.value) : SamplerDesc{};
            auto t = r.add_texture(img, sampler);
            if (it != sync.textures.end()) r.remove_texture(it->second.first);
            if (!t) {
                spdlog::error("[render] image {} not uploaded: {}", id.value, t.error_text());
                sync.textures.erase(id.value);
                return;
            }
            sync.textures[id.value] = {t.value(), rev};
        });
    }
    if (auto* meshes = world.get_resource_mut<Meshes>()) {
        drop_removed(*meshes, sync.meshes, [&](MeshId m) { r.remove_mesh(m); });
        meshes->for_each([&](MeshId id, const MeshData& data, uint64_t rev) {
            auto it = sync.meshes.find(id.value);
            if (it != sync.meshes.end() && it->second.second == rev) return;
            if (it != sync.meshes.end()) r.remove_mesh(it->second.first);
            auto m = r.add_mesh(data);
            if (!m) {
                spdlog::error("[render] mesh {} not uploaded: {}", id.value, m.error_text());
                sync.meshes[id.value] = {MeshId{}, rev};  // not retried until it changes
                return;
            }
            sync.meshes[id.value] = {m.value(), rev};
        });
    }
    if (auto* mats = world.get_resource_mut<StandardMaterials>()) {
        drop_removed(*mats, sync.materials, [&](MaterialId m) { r.remove_material(m); });
        mats->for_each([&](MaterialId id, const StandardMaterial& m, uint64_t rev) {
            StandardMaterial gpu = m;
            if (m.base_color_texture) {
                auto t = sync.textures.find(m.base_color_texture->value);
                gpu.base_color_texture = t == sync.textures.end() ? std::nullopt : std::optional(t->second.first);
            }
            auto it = sync.materials.find(id.value);
            if (it == sync.materials.end()) {
                sync.materials[id.value] = {r.add_material(gpu), rev};
            } else {
                // Also when only a texture was uploaded again under a new id; the renderer
                // compares and does nothing for an unchanged material.
                r.update_material(it->second.first, gpu);
                it->second.second = rev;
            }
        });
    }
}

}  // namespace

void RenderPlugin::build(ecs::App& app) {
    app.init_resource<Meshes>();
    app.init_resource<Images>();
    app.init_resource<StandardMaterials>();
    app.init_resource<ClearColor>();
    app.init_resource<GlobalAmbientLight>();
    app.init_resource<ScreenshotRequests>();
    app.init_resource<DiagnosticsStore>();
    app.init_resource<GpuSync>();
    app.init_resource<WindowOverlay>();

    World& world = app.world();
    RendererOptions opt;
    opt.validation = validation;
    auto* native = world.get_resource<platform::NativeWindow>();
    if (native && native->window) {
        auto win = native->window;
        glm::uvec2 px = win->drawable_size();
        bool vsync = true;
        for (auto [e, w] : world.query<const platform::Window&>(ecs::With<platform::PrimaryWindow>{}))
            vsync = w.present_mode == platform::PresentMode::AutoVsync;
        opt.window = WindowSurface{win->vulkan_instance_extensions(),
                                   [win](VkInstance i) { return win->create_vulkan_surface(i); }, px.x, px.y, vsync};
    }
    auto r = Renderer::create(opt);
    if (!r) {
        spdlog::error("[render] {}", r.error_text());
        world.request_exit(1);
        return;
    }
    RenderContext ctx;
    ctx.renderer = std::move(r.value());
    if (native) ctx.keep_alive = native->window;
    if (!opt.window) {
        auto t = ctx.renderer->create_target(offscreen_size.x, offscreen_size.y);
        if (t) ctx.offscreen_window = t.value();
    }
    app.insert_resource(std::move(ctx));
    app.add_systems(ecs::Render, ecs::system("render_system", render_system));
}

void render_system(World& world) {
    auto* ctx = world.get_resource_mut<RenderContext>();
    if (!ctx || !ctx->renderer) return;
    Renderer& r = *ctx->renderer;

    // Window size and present mode follow the primary window.
    if (auto* native = world.get_resource<platform::NativeWindow>(); native && native->window && r.has_window()) {
        glm::uvec2 px = native->window->drawable_size();
        r.resize_window(px.x, px.y);
        for (auto [e, w] : world.query<const platform::Window&>(ecs::With<platform::PrimaryWindow>{}))
            r.set_vsync(w.present_mode == platform::PresentMode::AutoVsync);
    }

    auto& sync = world.resource_mut<GpuSync>();
    sync_assets(world, r, sync);

    FrameDesc frame;
    const Color default_clear = world.resource<ClearColor>().color;
    for (auto [e, cam, gt, proj] :
         world.query<const Camera&, const ecs::GlobalTransform&, ecs::Opt<const Projection&>>()) {
        if (!cam.is_active) continue;
        ViewDesc v;
        v.camera_world = gt.matrix;
        if (proj) v.projection = proj->perspective;
        v.order = cam.order;
        v.ev100 = cam.ev100;
        v.target = cam.target ? cam.target : ctx->offscreen_window;
        v.clear = cam.clear == ClearColorConfig::None     ? std::nullopt
                  : cam.clear == ClearColorConfig::Custom ? std::optional(cam.clear_color)
                                                          : std::optional(default_clear);
        frame.views.push_back(v);
    }
    // The overlay goes on the window camera's picture: the last view (by order) drawing into the window.
    if (const auto& overlay = world.resource<WindowOverlay>().record) {
        ViewDesc* window_view = nullptr;
        for (ViewDesc& v : frame.views)
            if (v.target == ctx->offscreen_window && (!window_view || v.order >= window_view->order)) window_view = &v;
        if (window_view) window_view->overlay = overlay;
    }
    for (auto [e, mesh, mat, gt, vis, inherited] :
         world.query<const Mesh3d&, const MeshMaterial3d&, const ecs::GlobalTransform&, ecs::Opt<const ecs::Visibility&>,
                     ecs::Opt<const ecs::InheritedVisibility&>>()) {
        if ((vis && *vis == ecs::Visibility::Hidden) || (inherited && !inherited->visible)) continue;
        auto m = sync.meshes.find(mesh.mesh.value);
        auto mt = sync.materials.find(mat.material.value);
        if (m == sync.meshes.end() || mt == sync.materials.end() || !m->second.first.valid()) continue;
        frame.draws.push_back({m->second.first, mt->second.first, gt.matrix});
    }
    const auto& amb = world.resource<GlobalAmbientLight>();
    frame.ambient = {amb.color, amb.brightness};
    for (auto [e, light, gt] : world.query<const DirectionalLightComponent&, const ecs::GlobalTransform&>()) {
        frame.sun = DirectionalLight{light.color, light.illuminance, -glm::vec3(gt.matrix[2])};
        break;  // one sun
    }

    auto& shots = world.resource_mut<ScreenshotRequests>();
    for (auto& p : shots.paths) r.request_screenshot(p, ctx->offscreen_window);
    shots.paths.clear();

    auto result = r.render(frame);
    if (!result) spdlog::error("[render] {}", result.error_text());
    for (auto& s : r.take_screenshot_results())
        if (!s) spdlog::error("[render] {}", s.error_text());

    auto& diag = world.resource_mut<DiagnosticsStore>();
    for (const PassTiming& t : r.pass_timings()) {
        diag.add_measurement(t.name + "/elapsed_cpu", t.cpu_ms);
        if (t.gpu_ms) diag.add_measurement(t.name + "/elapsed_gpu", *t.gpu_ms);
    }
}

void FrameTimeDiagnosticsPlugin::build(ecs::App& app) {
    auto& store = app.world().init_resource<DiagnosticsStore>();
    store.add("fps", max_history, smoothing);
    store.add("frame_time", max_history, smoothing, "ms");
    store.add("frame_count", 1, 1.0);
    app.add_systems(ecs::Last, ecs::system("frame_time_diagnostics", [](World& world) {
                        const auto& time = world.resource<ecs::Time>();
                        auto& d = world.resource_mut<DiagnosticsStore>();
                        double dt = time.delta_secs_f64();
                        d.add_measurement("frame_count", double(time.frame_count()));
                        if (dt <= 0.0) return;  // the first frame has no duration
                        d.add_measurement("frame_time", dt * 1000.0);
                        d.add_measurement("fps", 1.0 / dt);
                    }));
}

void request_screenshot(World& world, std::string path) {
    world.init_resource<ScreenshotRequests>().paths.push_back(std::move(path));
}

std::optional<CameraView> camera_view(World& world, ecs::Entity camera) {
    const Camera* cam = world.get<Camera>(camera);
    const ecs::GlobalTransform* gt = world.get<ecs::GlobalTransform>(camera);
    if (!cam || !gt) return std::nullopt;
    const Projection* proj = world.get<Projection>(camera);
    glm::vec2 size{0.0f};
    auto* ctx = world.get_resource<RenderContext>();
    if (cam->target) {
        if (!ctx || !ctx->renderer) return std::nullopt;
        auto s = ctx->renderer->target_size(*cam->target);
        if (!s) return std::nullopt;
        size = glm::vec2(*s);
    } else {
        bool found = false;
        for (auto [e, w] : world.query<const platform::Window&>(ecs::With<platform::PrimaryWindow>{})) {
            size = {w.resolution.width, w.resolution.height};
            found = true;
        }
        if (!found) {
            if (!ctx || !ctx->renderer || !ctx->offscreen_window) return std::nullopt;
            size = glm::vec2(*ctx->renderer->target_size(*ctx->offscreen_window));
        }
    }
    return CameraView{gt->matrix, proj ? proj->perspective : PerspectiveProjection{}, size};
}

std::optional<glm::vec2> world_to_viewport(World& world, ecs::Entity camera, glm::vec3 point) {
    auto v = camera_view(world, camera);
    return v ? render::world_to_viewport(*v, point) : std::nullopt;
}

std::optional<Ray3d> viewport_to_world(World& world, ecs::Entity camera, glm::vec2 point) {
    auto v = camera_view(world, camera);
    return v ? render::viewport_to_world(*v, point) : std::nullopt;
}

}  // namespace engine::render
