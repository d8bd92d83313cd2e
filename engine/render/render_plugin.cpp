/*
 * Carries the state of the ECS world to the renderer once per frame. build() creates the asset
 * stores and the Renderer and registers render_system. That system first brings the GPU copies in
 * line with the stores, then turns cameras, meshes and lights into a FrameDesc that speaks in GPU
 * ids, renders it, and writes counts and timings back as resources. GpuSync is the link between
 * asset ids and GPU ids, so syncing has to come before extraction. The remaining functions let
 * other code create targets, ask for screenshots and convert between world and viewport points.
 */
#include "engine/render/render_plugin.hpp"

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/time.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/platform/window_plugin.hpp"

#include <spdlog/spdlog.h>

#include <cmath>
#include <map>
#include <unordered_map>

namespace engine::render {

using ecs::World;

namespace {

// A queue of file paths that fills between frames and is emptied by render_system.
struct ScreenshotRequests {
    std::vector<std::string> paths;
};

// GPU copies of the asset stores: asset id -> (GPU id, revision uploaded).
struct GpuSync {
    // The revision is the store's value at the last attempt, so an equal number means there is
    // nothing to do. An entry with an invalid id records a mesh that could not be uploaded, which
    // keeps it from being tried each frame.
    std::map<uint32_t, std::pair<MeshId, uint64_t>> meshes;
    std::map<uint32_t, std::pair<TextureId, uint64_t>> textures;
    std::map<uint32_t, std::pair<MaterialId, uint64_t>> materials;
    std::map<uint32_t, std::pair<ShaderId, uint64_t>> shaders;  // invalid id: did not compile
    // Extended and custom materials get an entry only once the renderer has accepted them, so an
    // absent entry means still waiting or refused.
    std::map<uint32_t, std::pair<MaterialId, uint64_t>> extended;
    std::map<uint32_t, std::pair<MaterialId, uint64_t>> custom;
    std::map<uint32_t, std::pair<TargetId, uint64_t>> targets;  // invalid id: could not be made
};

// Treats an asset with no entry and one whose upload failed alike: both give nullopt, so callers
// test once and skip whatever depends on it.
template <typename IdT>
std::optional<IdT> gpu_id(const std::map<uint32_t, std::pair<IdT, uint64_t>>& map, uint32_t asset) {
    auto it = map.find(asset);
    if (it == map.end() || !it->second.first.valid()) return std::nullopt;
    return it->second.first;
}

// Frees the GPU copies of assets that left the store. An asset removed before it was ever uploaded
// has no entry and is passed over. Entries may hold an invalid id, so the remove callback has to
// cope with that where the map allows it.
template <typename Store, typename Map, typename Remove>
void drop_removed(Store& store, Map& map, Remove&& remove) {
    for (auto id : store.take_removed())
        if (auto it = map.find(id.value); it != map.end()) {
            remove(it->second.first);
            map.erase(it);
        }
}

// Runs through the stores in order of dependence: materials look up texture and shader ids in the
// maps, so images and shaders must come first or a new material would wait a frame longer. Within
// each store, removals are handled before uploads.
void sync_assets(World& world, Renderer& r, GpuSync& sync) {
    if (auto* targets = world.get_resource_mut<RenderTargets>()) {
        drop_removed(*targets, sync.targets, [&](TargetId t) {
            if (t.valid()) r.destroy_target(t);
        });
        // The id passed in names the asset, while the one kept in the entry belongs to the
        // renderer; both have the type TargetId and must not be mixed up. If the entry says
        // revision 1 and the store says 2, the old target is destroyed, a new one is made and {new
        // id, 2} is stored, so the next frame returns at the comparison.
        targets->for_each([&](TargetId id, const RenderTargetDesc& desc, uint64_t rev) {
            auto it = sync.targets.find(id.value);
            if (it != sync.targets.end() && it->second.second == rev) return;
            if (it != sync.targets.end() && it->second.first.valid()) r.destroy_target(it->second.first);
            auto t = r.create_target(desc.size.x, desc.size.y, desc.format);
            if (!t) spdlog::error("[render] render target {}: {}", id.value, t.error());
            sync.targets[id.value] = {t ? t.value() : TargetId{}, rev};  // not retried until it changes
        });
    }
    if (auto* images = world.get_resource_mut<Images>()) {
        drop_removed(*images, sync.textures, [&](TextureId t) { r.remove_texture(t); });
        images->for_each([&](TextureId id, const ImageAsset& img, uint64_t rev) {
            auto it = sync.textures.find(id.value);
            if (it != sync.textures.end() && it->second.second == rev) return;
            auto t = r.add_texture(img.image, img.sampler);
            // The old texture goes only after the new one has been added. Materials that still
            // hold the old id are corrected further down in the same call.
            if (it != sync.textures.end()) r.remove_texture(it->second.first);
            if (!t) {
                spdlog::error("[render] image {} not uploaded: {}", id.value, t.error());
                // Leaves no entry, so materials see the image as absent and the next frame tries
                // the upload again.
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
                spdlog::error("[render] mesh {} not uploaded: {}", id.value, m.error());
                sync.meshes[id.value] = {MeshId{}, rev};  // not retried until it changes
                return;
            }
            sync.meshes[id.value] = {m.value(), rev};
        });
    }
    if (auto* mats = world.get_resource_mut<StandardMaterials>()) {
        drop_removed(*mats, sync.materials, [&](MaterialId m) { r.remove_material(m); });
        // Has no early return for an equal revision, because the GPU texture id can change while
        // the material itself does not.
        mats->for_each([&](MaterialId id, const StandardMaterial& m, uint64_t rev) {
            // Works on a copy, since the store's material must keep its asset id while the
            // renderer needs the id from the texture map.
            StandardMaterial gpu = m;
            if (m.base_color_texture) {
                auto t = sync.textures.find(m.base_color_texture->value);
                // An image without a GPU copy leaves the material untextured for now; the update
                // on a later frame puts the texture in once it is there.
                gpu.base_color_texture =
                    t == sync.textures.end() ? std::nullopt : std::optional(t->second.first);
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
    if (auto* shaders = world.get_resource_mut<Shaders>()) {
        drop_removed(*shaders, sync.shaders, [&](ShaderId s) {
            if (s.valid()) r.remove_shader(s);
        });
        shaders->for_each([&](ShaderId id, const ShaderFile& file, uint64_t rev) {
            auto it = sync.shaders.find(id.value);
            if (it != sync.shaders.end() && it->second.second == rev) return;
            // The new shader is built before the old one is removed. If the build fails, the entry
            // gets an invalid id together with the revision, so the error is logged once and the
            // file is tried again when its revision changes.
            auto made = file.kind == ShaderKind::FragmentExtension ? r.add_fragment_extension(file.source)
                                                                   : r.add_material_shader(file.source);
            if (it != sync.shaders.end() && it->second.first.valid()) r.remove_shader(it->second.first);
            if (!made) spdlog::error("[render] {}", made.error());
            sync.shaders[id.value] = {made ? made.value() : ShaderId{}, rev};
        });
    }
    // Materials with shader files wait for their shader and image; a new shader id (the file was
    // edited) makes a new GPU material.
    if (auto* mats = world.get_resource_mut<ExtendedMaterials>()) {
        drop_removed(*mats, sync.extended, [&](MaterialId m) { r.remove_material(m); });
        mats->for_each([&](MaterialId id, const ExtendedMaterial& m, uint64_t rev) {
            auto shader = gpu_id(sync.shaders, m.fragment.value);
            // Without a usable shader the material is left as it is, and the next frame looks
            // again.
            if (!shader) return;
            ExtendedMaterial gpu{m.base, *shader};
            // An image that is not ready leaves the texture empty and does not hold the material
            // back, unlike the custom materials below.
            if (m.base.base_color_texture)
                gpu.base.base_color_texture = gpu_id(sync.textures, m.base.base_color_texture->value);
            auto it = sync.extended.find(id.value);
            if (it != sync.extended.end()) {
                r.update_extended_material(it->second.first, gpu);
                it->second.second = rev;
                return;
            }
            auto made = r.add_extended_material(gpu);
            if (made) sync.extended[id.value] = {made.value(), rev};
        });
    }
    if (auto* mats = world.get_resource_mut<CustomMaterials>()) {
        drop_removed(*mats, sync.custom, [&](MaterialId m) { r.remove_material(m); });
        mats->for_each([&](MaterialId id, const CustomMaterial& m, uint64_t rev) {
            // The asset's shader and texture ids are exchanged for GPU ids in a copy. Both have to
            // be present before the renderer sees the material, so no entry is made until then.
            auto shader = gpu_id(sync.shaders, m.shader.value);
            if (!shader) return;
            CustomMaterial gpu = m;
            gpu.shader = *shader;
            if (m.texture) {
                gpu.texture = gpu_id(sync.textures, m.texture->value);
                if (!gpu.texture) return;  // its image is not uploaded yet
            }
            auto it = sync.custom.find(id.value);
            if (it != sync.custom.end()) {
                r.update_custom_material(it->second.first, gpu);
                it->second.second = rev;
                return;
            }
            auto made = r.add_custom_material(gpu);
            if (made)
                sync.custom[id.value] = {made.value(), rev};
            else
                spdlog::error("[render] custom material {}: {}", id.value, made.error());
        });
    }
}

// Element counts of the previous frame, used to reserve vectors. They affect speed only, not what
// is drawn.
struct ExtractedSizes {
    size_t draws = 0;
    size_t joint_matrices = 0;
};

// Render layers as cameras see them: an entity's own, else its nearest ancestor's, else layer 0.
// Answers are remembered for the frame, so a deep scene walks its ancestors once.
class LayerResolver {
public:
    // Looks for a single RenderLayers component. If the world has none, each query answers layer 0
    // at once and no ancestors are walked.
    explicit LayerResolver(World& world) : world_(world) {
        for (auto [e, l] : world.query<const RenderLayers&>()) {
            (void)e, (void)l;
            any_ = true;
            break;
        }
    }
    // Walks upwards until it meets a remembered answer, an entity with its own layers, or a root.
    // If a root has mask 4 and neither its child nor its grandchild has layers, asking for the
    // grandchild stores 4 for all three, and a later sibling stops at the remembered child.
    uint32_t operator()(ecs::Entity entity) {
        if (!any_) return 1;
        // Bit 0 stands for layer 0, the answer if the walk reaches a root without finding layers.
        uint32_t mask = 1;
        path_.clear();
        for (ecs::Entity at = entity;;) {
            if (auto it = memo_.find(at); it != memo_.end()) {
                mask = it->second;
                break;
            }
            path_.push_back(at);
            if (const RenderLayers* own = world_.get<RenderLayers>(at)) {
                mask = own->mask;
                break;
            }
            const ecs::Parent* parent = world_.get<ecs::Parent>(at);
            if (!parent) break;
            at = parent->entity;
        }
        // The path holds the entity asked for and the ancestors passed on the way, which all share
        // the answer just found.
        for (ecs::Entity e : path_)
            memo_[e] = mask;
        return mask;
    }

private:
    World& world_;
    bool any_ = false;
    // Has no way to drop an entry, so a resolver must not outlive the frame: changed parents or
    // layers would go unnoticed. render_system makes a new one each time.
    std::unordered_map<ecs::Entity, uint32_t> memo_;
    std::vector<ecs::Entity> path_;
};

}  // namespace

// Picks between a window and an offscreen target by whether a NativeWindow resource with a window
// exists at this moment, so whatever provides the window has to be built earlier.
void RenderPlugin::build(ecs::App& app) {
    app.init_resource<Meshes>();
    app.init_resource<Images>();
    app.init_resource<StandardMaterials>();
    app.init_resource<Shaders>();
    app.init_resource<ExtendedMaterials>();
    app.init_resource<CustomMaterials>();
    app.init_resource<RenderTargets>();
    app.init_resource<ClearColor>();
    app.init_resource<GlobalAmbientLight>();
    app.init_resource<ScreenshotRequests>();
    app.init_resource<DiagnosticsStore>();
    app.init_resource<RenderedCounts>();
    // Private to this source file, so other code reaches the GPU ids of targets through
    // gpu_target().
    app.init_resource<GpuSync>();
    app.init_resource<WindowOverlay>();

    World& world = app.world();
    RendererOptions opt;
    opt.validation = validation;
    opt.shadow_map_size = shadow_map_size;
    auto* native = world.get_resource<platform::NativeWindow>();
    if (native && native->window) {
        auto win = native->window;
        glm::uvec2 px = win->drawable_size();
        // Applies if no primary Window entity exists; otherwise the entity's present mode decides.
        bool vsync = true;
        for (auto [e, w] : world.query<const platform::Window&>(ecs::With<platform::PrimaryWindow>{}))
            vsync = w.present_mode == platform::PresentMode::AutoVsync;
        opt.window =
            WindowSurface{win->vulkan_instance_extensions(),
                          [win](VkInstance i) { return win->create_vulkan_surface(i); }, px.x, px.y, vsync};
    }
    auto r = Renderer::create(opt);
    if (!r) {
        spdlog::error("[render] {}", r.error());
        // Asks the app to end with code 1 and leaves before the system is registered. No
        // RenderContext is inserted, so functions that need the renderer return nothing instead of
        // failing.
        world.request_exit(1);
        return;
    }
    RenderContext ctx;
    ctx.renderer = std::move(r.value());
    // The surface was made from this window, so the context keeps a handle to it beside the
    // renderer.
    if (native) ctx.keep_alive = native->window;
    // Without a window, cameras that name no target draw into this one. If it cannot be made,
    // offscreen_window stays empty.
    if (!opt.window) {
        auto t = ctx.renderer->create_target(offscreen_size.x, offscreen_size.y);
        if (t) ctx.offscreen_window = t.value();
    }
    app.insert_resource(std::move(ctx));
    app.add_systems(ecs::Render, ecs::system("render_system", render_system));
}

// Order matters throughout: assets are synced before ids are looked up, the frame is filled before
// render(), and screenshot requests are passed on before it while results are collected after it.
void render_system(World& world) {
    auto* ctx = world.get_resource_mut<RenderContext>();
    if (!ctx || !ctx->renderer) return;
    Renderer& r = *ctx->renderer;

    // Window size and present mode follow the primary window.
    if (auto* native = world.get_resource<platform::NativeWindow>();
        native && native->window && r.has_window()) {
        glm::uvec2 px = native->window->drawable_size();
        r.resize_window(px.x, px.y);
        for (auto [e, w] : world.query<const platform::Window&>(ecs::With<platform::PrimaryWindow>{}))
            r.set_vsync(w.present_mode == platform::PresentMode::AutoVsync);
    }

    auto& sync = world.resource_mut<GpuSync>();
    // Has to precede extraction, or an asset added this frame would have no GPU id yet and its
    // draws would be left out.
    sync_assets(world, r, sync);

    FrameDesc frame;
    // Room for as much as the last frame held: a crowd's joint matrices are megabytes, grown in steps.
    auto& last = world.local<ExtractedSizes>();
    frame.draws.reserve(last.draws);
    frame.joint_matrices.reserve(last.joint_matrices);
    LayerResolver layers(world);
    const Color default_clear = world.resource<ClearColor>().color;
    for (auto [e, cam, gt, proj] :
         world.query<const Camera&, const ecs::GlobalTransform&, ecs::Opt<const Projection&>>()) {
        // Inactive cameras make no view, so their target is not drawn by them this frame.
        if (!cam.is_active) continue;
        ViewDesc v;
        v.camera_world = gt.matrix;
        if (proj) v.projection = proj->perspective;
        v.order = cam.order;
        v.ev100 = cam.ev100;
        v.layers = layers(e);
        // Empty when there is a real window and the offscreen target's id otherwise, so an empty
        // target stands for the window in the views below.
        v.target = ctx->offscreen_window;
        if (cam.target) {
            v.target = gpu_id(sync.targets, cam.target.id().value);
            // Drops the view instead of falling back to the window, which would put the camera's
            // picture in the wrong place.
            if (!v.target) continue;  // could not be made
        }
        v.stands_for_window = !cam.target && ctx->offscreen_window;
        // None leaves the clear colour empty, Custom takes the camera's own colour, and any other
        // setting takes the ClearColor resource.
        v.clear = cam.clear == ClearColorConfig::None     ? std::nullopt
                  : cam.clear == ClearColorConfig::Custom ? std::optional(cam.clear_color)
                                                          : std::optional(default_clear);
        frame.views.push_back(v);
    }
    // The overlay goes on the window camera's picture: the last view (by order) drawing into the window.
    if (const auto& overlay = world.resource<WindowOverlay>().record) {
        // Comparing with offscreen_window finds window views in both modes, since both sides are
        // empty with a real window. The >= lets the later of two equal orders win: with orders 0,
        // 1 and 1 the third view gets the overlay. The pointer stays valid because no view is
        // added after this point.
        ViewDesc* window_view = nullptr;
        for (ViewDesc& v : frame.views)
            if (v.target == ctx->offscreen_window && (!window_view || v.order >= window_view->order))
                window_view = &v;
        if (window_view) window_view->overlay = overlay;
    }
    // Leaves out an entity whose mesh or material has no GPU copy, so it appears in the first
    // frame in which both do. The material id is already looked up by the caller, which lets the
    // three material kinds share this code.
    auto add_draw = [&](ecs::Entity e, const Mesh3d& mesh, std::optional<MaterialId> material,
                        const ecs::GlobalTransform& gt) {
        auto m = gpu_id(sync.meshes, mesh.mesh.id().value);
        if (!m || !material) return;
        DrawItem d{*m, *material, gt.matrix};
        d.layers = layers(e);
        d.casts_shadows = !world.has<NotShadowCaster>(e);
        d.receives_shadows = !world.has<NotShadowReceiver>(e);
        if (const SkinJoints* joints = world.get<SkinJoints>(e); joints && !joints->matrices.empty()) {
            // Must be read before the insert, since the old size is where this draw's matrices
            // will begin. If the first skinned mesh has 40 joints and the second 30, their offsets
            // are 0 and 40 and the array ends with 70.
            d.joint_offset = uint32_t(frame.joint_matrices.size());
            d.joint_count = uint32_t(joints->matrices.size());
            frame.joint_matrices.insert(frame.joint_matrices.end(), joints->matrices.begin(),
                                        joints->matrices.end());
        }
        frame.draws.push_back(d);
    };
    // An absent component does not hide anything. An entity is drawn unless it is marked Hidden
    // itself or its inherited visibility is false.
    auto shown = [](const ecs::Visibility* vis, const ecs::InheritedVisibility* inherited) {
        return !(vis && *vis == ecs::Visibility::Hidden) && !(inherited && !inherited->visible);
    };
    // One pass for each kind of material component, differing in the map that supplies the id. An
    // entity with more than one such component is drawn once for each.
    for (auto [e, mesh, mat, gt, vis, inherited] :
         world.query<const Mesh3d&, const MeshMaterial3d&, const ecs::GlobalTransform&,
                     ecs::Opt<const ecs::Visibility&>, ecs::Opt<const ecs::InheritedVisibility&>>())
        if (shown(vis, inherited)) add_draw(e, mesh, gpu_id(sync.materials, mat.material.id().value), gt);
    for (auto [e, mesh, mat, gt, vis, inherited] :
         world.query<const Mesh3d&, const MeshExtendedMaterial3d&, const ecs::GlobalTransform&,
                     ecs::Opt<const ecs::Visibility&>, ecs::Opt<const ecs::InheritedVisibility&>>())
        if (shown(vis, inherited)) add_draw(e, mesh, gpu_id(sync.extended, mat.material.id().value), gt);
    for (auto [e, mesh, mat, gt, vis, inherited] :
         world.query<const Mesh3d&, const MeshCustomMaterial3d&, const ecs::GlobalTransform&,
                     ecs::Opt<const ecs::Visibility&>, ecs::Opt<const ecs::InheritedVisibility&>>())
        if (shown(vis, inherited)) add_draw(e, mesh, gpu_id(sync.custom, mat.material.id().value), gt);
    const auto& amb = world.resource<GlobalAmbientLight>();
    frame.ambient = {amb.color, amb.brightness};
    for (auto [e, light, gt, cascades] :
         world.query<const DirectionalLightComponent&, const ecs::GlobalTransform&,
                     ecs::Opt<const CascadeShadowConfig&>>()) {
        // The light travels along the entity's negative Z axis, and column 2 of the matrix is its
        // Z axis in world space. With no rotation that column is (0, 0, 1), so the sun shines
        // towards (0, 0, -1).
        DirectionalLight sun{light.color, light.illuminance, -glm::vec3(gt.matrix[2])};
        sun.shadows = light.shadows_enabled;
        sun.shadow_depth_bias = light.shadow_depth_bias;
        sun.shadow_normal_bias = light.shadow_normal_bias;
        // Without the component the sun keeps the default cascades of DirectionalLight.
        if (cascades) sun.cascades = *cascades;
        sun.layers = layers(e);
        frame.sun = sun;
        break;  // one sun
    }
    for (auto [e, light, gt, vis, inherited] :
         world.query<const PointLightComponent&, const ecs::GlobalTransform&,
                     ecs::Opt<const ecs::Visibility&>, ecs::Opt<const ecs::InheritedVisibility&>>())
        if (shown(vis, inherited))
            frame.point_lights.push_back({light.color, light.intensity, light.range, light.radius,
                                          glm::vec3(gt.matrix[3]), layers(e)});

    // Stored through the reference taken before extraction, ready for the reserve calls of the
    // next frame.
    last = {frame.draws.size(), frame.joint_matrices.size()};

    auto& shots = world.resource_mut<ScreenshotRequests>();
    // Passed on before render() so that the request is known when the frame is drawn. The target
    // is empty with a real window and names the offscreen target otherwise.
    for (auto& p : shots.paths)
        r.request_screenshot(p, ctx->offscreen_window);
    shots.paths.clear();

    // After a failure the error is logged and RenderedCounts keeps the values of the last frame
    // that worked.
    auto result = r.render(frame);
    if (!result) spdlog::error("[render] {}", result.error());
    if (result)
        world.resource_mut<RenderedCounts>() = {result.value().draws_submitted, result.value().draws_culled};
    for (auto& s : r.take_screenshot_results())
        if (!s) spdlog::error("[render] {}", s.error());

    auto& diag = world.resource_mut<DiagnosticsStore>();
    for (const PassTiming& t : r.pass_timings()) {
        diag.add_measurement(t.name + "/elapsed_cpu", t.cpu_ms);
        // GPU time is optional, so a pass without one gets no GPU measurement instead of a zero
        // that would distort its average.
        if (t.gpu_ms) diag.add_measurement(t.name + "/elapsed_gpu", *t.gpu_ms);
    }
    // A history of one suits counts, where only the present value matters.
    for (const auto& [name, value] : render_resource_counts(world))
        diag.add("render/resources/" + name, 1, 1.0).add(value);
}

// Collects store sizes and, if a renderer exists, its own totals under names starting with gpu_. A
// store that was never created adds no key, so readers must not expect all names to be there.
std::map<std::string, double> render_resource_counts(World& world) {
    std::map<std::string, double> out;
    // The pointer argument only tells the compiler which store type is meant; it is null and never
    // read. The += adds stores that share a name, so 10 standard, 2 extended and 3 custom
    // materials give 15 under one key.
    const auto count = [&]<typename Store>(const char* name, const Store*) {
        if (const auto* s = world.get_resource<Store>()) out[name] += double(s->size());
    };
    count("meshes", (const Meshes*)nullptr);
    count("images", (const Images*)nullptr);
    count("materials", (const StandardMaterials*)nullptr);
    count("materials", (const ExtendedMaterials*)nullptr);
    count("materials", (const CustomMaterials*)nullptr);
    count("shaders", (const Shaders*)nullptr);
    count("targets", (const RenderTargets*)nullptr);
    if (auto* ctx = world.get_resource<RenderContext>(); ctx && ctx->renderer) {
        const ResourceCounts c = ctx->renderer->resource_counts();
        out["gpu_meshes"] = double(c.meshes);
        out["gpu_textures"] = double(c.textures);
        out["gpu_materials"] = double(c.materials);
        out["gpu_shaders"] = double(c.shaders);
        out["gpu_pending_destroy"] = double(c.pending_destroy);
        out["gpu_targets"] = double(c.targets);
        out["gpu_bytes"] = double(c.bytes_in_use);
    }
    return out;
}

// Needs no renderer, as it creates the diagnostics store by itself if need be. Measuring is done
// in the Last schedule from the Time resource.
void FrameTimeDiagnosticsPlugin::build(ecs::App& app) {
    auto& store = app.world().init_resource<DiagnosticsStore>();
    store.add("fps", max_history, smoothing);
    store.add("frame_time", max_history, smoothing, "ms");
    store.add("frame_count", 1, 1.0);
    app.add_systems(ecs::Last, ecs::system("frame_time_diagnostics", [](World& world) {
                        const auto& time = world.resource<ecs::Time>();
                        auto& d = world.resource_mut<DiagnosticsStore>();
                        double dt = time.delta_secs_f64();
                        // Recorded before the early return, so the first frame is counted although
                        // it yields no time.
                        d.add_measurement("frame_count", double(time.frame_count()));
                        if (dt <= 0.0) return;  // the first frame has no duration
                        d.add_measurement("frame_time", dt * 1000.0);
                        // The test above keeps this from dividing by zero. A frame of 0.016 s
                        // gives 16 ms and 62.5 fps.
                        d.add_measurement("fps", 1.0 / dt);
                    }));
}

// Stores just the description. The GPU image is made by the next sync in render_system, so
// gpu_target() has no answer for the new handle before that.
TargetHandle create_render_target(World& world, glm::uvec2 size, TargetFormat format) {
    return world.init_resource<RenderTargets>().add({size, format});
}

// Translates the asset id of a target into the renderer's id. Gives nullopt before the first sync,
// without the render plugin, or if the target could not be made.
std::optional<TargetId> gpu_target(const World& world, TargetId target) {
    const auto* sync = world.get_resource<GpuSync>();
    return sync ? gpu_id(sync->targets, target.value) : std::nullopt;
}

// The UI's image id is a target's asset id in 64 bits. The view belongs to the present GPU target,
// which is replaced when the description changes, so callers should ask again each frame and not
// keep it.
std::optional<VkImageView> render_target_view(const World& world, uint64_t ui_image_id) {
    const auto* ctx = world.get_resource<RenderContext>();
    // The upper limit guards the cast below: 4294967297 would be cut to 1 and name a different
    // target.
    if (!ctx || !ctx->renderer || ui_image_id == 0 || ui_image_id > UINT32_MAX) return std::nullopt;
    auto t = gpu_target(world, TargetId{uint32_t(ui_image_id)});
    return t ? ctx->renderer->target_view(*t) : std::nullopt;
}

// Takes effect in the next run of render_system, and the picture is that of the window or of its
// offscreen replacement.
void request_screenshot(World& world, std::string path) {
    world.init_resource<ScreenshotRequests>().paths.push_back(std::move(path));
}

// Gathers what is needed to convert points for a camera: its matrix, projection and viewport size.
// Gives nullopt if the entity lacks a camera or transform, or if no size can be found.
std::optional<CameraView> camera_view(World& world, ecs::Entity camera) {
    const Camera* cam = world.get<Camera>(camera);
    const ecs::GlobalTransform* gt = world.get<ecs::GlobalTransform>(camera);
    if (!cam || !gt) return std::nullopt;
    const Projection* proj = world.get<Projection>(camera);
    glm::vec2 size{0.0f};
    auto* ctx = world.get_resource<RenderContext>();
    if (cam->target) {
        // The size comes from the description in the store and not from the GPU, so this already
        // works in the frame that creates the target.
        const auto* targets = world.get_resource<RenderTargets>();
        const RenderTargetDesc* desc = targets ? targets->get(cam->target) : nullptr;
        if (!desc) return std::nullopt;
        size = glm::vec2(desc->size);
    } else {
        bool found = false;
        for (auto [e, w] : world.query<const platform::Window&>(ecs::With<platform::PrimaryWindow>{})) {
            // Read from the Window component, whereas the renderer is sized by drawable_size().
            // Viewport points are therefore in the units of this resolution, which need not be
            // pixels of the drawable.
            size = {w.resolution.width, w.resolution.height};
            found = true;
        }
        // Only without a primary window does the offscreen target supply the size, and if that is
        // absent too there is no viewport to convert for.
        if (!found) {
            if (!ctx || !ctx->renderer || !ctx->offscreen_window) return std::nullopt;
            size = glm::vec2(*ctx->renderer->target_size(*ctx->offscreen_window));
        }
    }
    return CameraView{gt->matrix, proj ? proj->perspective : PerspectiveProjection{}, size};
}

// The result is empty if the camera has no usable view or if the conversion itself finds no point.
// The qualified call selects the overload that takes a CameraView.
std::optional<glm::vec2> world_to_viewport(World& world, ecs::Entity camera, glm::vec3 point) {
    auto v = camera_view(world, camera);
    return v ? render::world_to_viewport(*v, point) : std::nullopt;
}

// The point has to be in the same units as the size from camera_view(): those of the window's
// resolution, or pixels for a render target.
std::optional<Ray3d> viewport_to_world(World& world, ecs::Entity camera, glm::vec2 point) {
    auto v = camera_view(world, camera);
    return v ? render::viewport_to_world(*v, point) : std::nullopt;
}

}  // namespace engine::render
