#pragma once
// Hands imported meshes, materials and images to the renderer's stores: spawned glTF primitives get the
// renderer's mesh and standard-material components. Each asset is converted once and shared.

#include <optional>
#include <unordered_map>

#include "engine/assets/gltf.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/assets/mesh.hpp"
#include "engine/assets/shader.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/handles.hpp"
#include "engine/render/image.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

namespace engine::ecs {
class App;
class World;
}  // namespace engine::ecs

namespace engine::assets {

render::MeshData to_render_mesh(const Mesh& mesh);
// Mask materials draw opaque: the renderer has no alpha test.
render::StandardMaterial to_standard_material(const GltfMaterial& material,
                                              std::optional<render::TextureId> texture);
// No descriptor: the renderer's default sampler.
render::SamplerDesc to_render_sampler(const std::optional<SamplerDescriptor>& sampler);

// Resource: the render-store entries made from assets, by asset id (ids are never reused). An entry is
// let go once its asset has been freed (`release_unloaded`); entities drawing it keep it meanwhile.
struct RenderBridge {
    std::unordered_map<AssetId, render::MeshHandle> meshes;
    std::unordered_map<AssetId, render::MaterialHandle> materials;
    std::unordered_map<AssetId, render::TextureHandle> images;
    std::unordered_map<AssetId, render::ShaderHandle> shaders;
    render::MaterialHandle default_material;
};

// The renderer's texture for a loaded image, added on first use; empty while the image is not loaded.
render::TextureHandle render_image(ecs::World& world, const Handle<Image>& image);
// The renderer's material for a glTF material (it keeps its texture); empty while not loaded.
render::MaterialHandle render_material(ecs::World& world, const Handle<GltfMaterial>& material);

// The renderer's shader for a loaded shader file (see render::ShaderKind), added on first use; empty
// while the file is not loaded. Materials naming it are drawn once it has compiled.
render::ShaderHandle render_shader(ecs::World& world, const Handle<Shader>& shader, render::ShaderKind kind);

// First, after the asset server's apply: drops the bridge's entries of assets that were freed.
void release_unloaded(ecs::World& world);

// PreUpdate, after scene spawning: MeshPrimitive entities without a renderer mesh get Mesh3d and
// MeshMaterial3d.
void attach_render_meshes(ecs::World& world);

// PostUpdate, after the joint matrices: skinned primitives get them as render::SkinJoints.
void copy_skin_joints(ecs::World& world);

struct AssetRenderPlugin {
    void build(ecs::App& app);
};

}  // namespace engine::assets
