/*
 * Converts loaded assets into render assets and attaches them to the entities that draw them.
 * RenderBridge maps asset ids to render handles, so an asset used in many places is converted
 * once. attach_render_meshes drives the mesh and material path, and a material pulls in its
 * texture through render_image. Whatever is not ready yields an empty handle that is not cached,
 * so asking again later can succeed. release_unloaded drops the entries of assets the server no
 * longer has.
 */
#include "engine/assets/render_bridge.hpp"

#include "engine/assets/instance.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/app.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/render_plugin.hpp"

namespace engine::assets {

render::MeshData to_render_mesh(const Mesh& mesh) {
    render::MeshData out;
    out.positions = mesh.positions;
    out.normals = mesh.normals;
    out.uvs = mesh.uv0;
    out.colors = mesh.colors;
    out.indices = mesh.indices;
    // Joints and weights go over together or not at all; a mesh with just one of the two is
    // converted as unskinned.
    if (mesh.skinned()) {
        out.joints = mesh.joints;
        out.weights = mesh.weights;
    }
    return out;
}

render::StandardMaterial to_standard_material(const GltfMaterial& m,
                                              std::optional<render::TextureId> texture) {
    render::StandardMaterial out;
    out.base_color =
        render::Color::from_linear(m.base_color.r, m.base_color.g, m.base_color.b, m.base_color.a);
    out.base_color_texture = texture;
    out.perceptual_roughness = m.roughness;
    out.metallic = m.metallic;
    out.emissive = m.emissive;
    out.alpha_mode = m.alpha_mode == AlphaMode::Blend ? render::AlphaMode::Blend : render::AlphaMode::Opaque;
    out.unlit = m.unlit;
    out.cull_mode = m.double_sided ? render::CullMode::None : render::CullMode::Back;
    return out;
}

render::SamplerDesc to_render_sampler(const std::optional<SamplerDescriptor>& s) {
    render::SamplerDesc out;
    if (!s) return out;
    // The magnification filter and the u address mode decide the two flags for the whole sampler,
    // and mirrored repeat counts as repeat.
    out.linear = s->mag_filter == FilterMode::Linear;
    out.repeat = s->address_mode_u == AddressMode::Repeat || s->address_mode_u == AddressMode::MirrorRepeat;
    return out;
}

render::TextureHandle render_image(ecs::World& world, const Handle<Image>& handle) {
    auto& bridge = world.init_resource<RenderBridge>();
    if (auto it = bridge.images.find(handle.id()); it != bridge.images.end()) return it->second;
    const Image* img = world.resource<AssetServer>().get(handle);
    auto* images = world.get_resource_mut<render::Images>();
    // Nothing is stored in the bridge here, so an image still loading is looked up afresh on the
    // next call.
    if (!img || !images) return {};
    render::ImageAsset data;
    data.image.width = img->width;
    data.image.height = img->height;
    data.image.rgba = img->pixels;
    data.image.srgb = img->srgb;
    // Without a sampler of its own, the image keeps the default one of the render asset.
    if (img->sampler) data.sampler = to_render_sampler(img->sampler);
    render::TextureHandle id = images->add(std::move(data));
    bridge.images.emplace(handle.id(), id);
    return id;
}

render::ShaderHandle render_shader(ecs::World& world, const Handle<Shader>& handle, render::ShaderKind kind) {
    auto& bridge = world.init_resource<RenderBridge>();
    // Found by asset id alone; `kind` is read just on the call that first adds the shader.
    if (auto it = bridge.shaders.find(handle.id()); it != bridge.shaders.end()) return it->second;
    const Shader* shader = world.resource<AssetServer>().get(handle);
    auto* shaders = world.get_resource_mut<render::Shaders>();
    if (!shader || !shaders) return {};
    render::ShaderHandle id = shaders->add({{shader->path, shader->source}, kind});
    bridge.shaders.emplace(handle.id(), id);
    return id;
}

render::MaterialHandle render_material(ecs::World& world, const Handle<GltfMaterial>& handle) {
    auto& bridge = world.init_resource<RenderBridge>();
    auto* materials = world.get_resource_mut<render::StandardMaterials>();
    if (!materials) return {};
    // An empty handle is a valid request for the default material. It is made on first use and
    // then shared by every primitive without a material.
    if (!handle) {
        if (!bridge.default_material) bridge.default_material = materials->add(render::StandardMaterial{});
        return bridge.default_material;
    }
    if (auto it = bridge.materials.find(handle.id()); it != bridge.materials.end()) return it->second;
    const GltfMaterial* m = world.resource<AssetServer>().get(handle);
    if (!m) return {};
    render::TextureHandle texture;
    // The texture is settled before the material is added. Returning early keeps a material
    // without its texture out of the bridge, where later calls would find it and never add the
    // texture.
    if (m->base_color_texture) {
        texture = render_image(world, m->base_color_texture);
        if (!texture) return {};  // its image is still on its way
    }
    std::optional<render::TextureId> texture_id;
    if (texture) texture_id = texture.id();
    render::MaterialHandle id =
        world.resource_mut<render::StandardMaterials>().add(to_standard_material(*m, texture_id), {texture});
    bridge.materials.emplace(handle.id(), id);
    return id;
}

void attach_render_meshes(ecs::World& world) {
    // Both resources are fetched without a check further down, so the system does nothing until
    // they exist.
    if (!world.get_resource<AssetServer>() || !world.get_resource<render::Meshes>()) return;
    // Copied out because inserting Mesh3d below changes which entities the query matches. The
    // copies also hold their asset handles while the list is worked through.
    std::vector<std::pair<ecs::Entity, MeshPrimitive>> todo;
    for (auto [e, prim] : world.query<const MeshPrimitive&>(ecs::Without<render::Mesh3d>{}))
        todo.emplace_back(e, prim);
    auto& bridge = world.init_resource<RenderBridge>();
    for (auto& [e, prim] : todo) {
        render::MeshHandle mesh;
        if (auto it = bridge.meshes.find(prim.mesh.id()); it != bridge.meshes.end()) {
            mesh = it->second;
        } else if (const Mesh* m = world.resource<AssetServer>().get(prim.mesh)) {
            mesh = world.resource_mut<render::Meshes>().add(to_render_mesh(*m));
            // Stored even if the material turns out not to be ready, so the next attempt reuses
            // this mesh instead of converting it again.
            bridge.meshes.emplace(prim.mesh.id(), mesh);
        }
        auto material = render_material(world, prim.material);
        // Both components go on together. Mesh3d is what takes an entity out of the query, so
        // adding it alone would leave the entity without a material for good.
        if (!mesh || !material) continue;  // tried again next frame
        world.insert(e, render::Mesh3d{mesh}, render::MeshMaterial3d{material});
    }
}

void release_unloaded(ecs::World& world) {
    auto* bridge = world.get_resource_mut<RenderBridge>();
    const auto* server = world.get_resource<AssetServer>();
    if (!bridge || !server) return;
    // The keys are plain ids, which do not keep an asset loaded. As ids are never reused, an
    // erased entry cannot be missed by a newer asset. The default material has no asset behind it
    // and is left alone.
    const auto prune = [&](auto& map) {
        std::erase_if(map, [&](const auto& kv) { return !server->is_loaded(kv.first); });
    };
    prune(bridge->meshes);
    prune(bridge->materials);
    prune(bridge->images);
    prune(bridge->shaders);
}

void copy_skin_joints(ecs::World& world) {
    // Entities seen for the first time are noted and given SkinJoints after the loop, since
    // inserting a component would disturb the running query. On later frames the existing
    // component is overwritten in place.
    std::vector<ecs::Entity> missing;
    for (auto [e, joints, skin] : world.query<const JointMatrices&, ecs::Opt<render::SkinJoints&>>()) {
        if (skin)
            skin.mut().matrices = joints.matrices;
        else
            missing.push_back(e);
    }
    // Nothing has removed JointMatrices since the query matched these entities, so the pointer is
    // used unchecked.
    for (ecs::Entity e : missing)
        world.insert(e, render::SkinJoints{world.get<JointMatrices>(e)->matrices});
}

void AssetRenderPlugin::build(ecs::App& app) {
    app.init_resource<RenderBridge>();
    // Running after spawn_scenes lets primitives spawned this frame get their render components in
    // the same frame, if their assets are ready.
    app.add_systems(ecs::PreUpdate, ECS_SYSTEM(attach_render_meshes), ecs::after(&spawn_scenes));
    app.add_systems(ecs::PreUpdate, ECS_SYSTEM(release_unloaded));
    // Copying before compute_joint_matrices has run would hand the renderer the previous frame's
    // pose.
    app.add_systems(ecs::PostUpdate, ECS_SYSTEM(copy_skin_joints), ecs::after(&compute_joint_matrices));
}

}  // namespace engine::assets
