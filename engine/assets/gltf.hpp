#pragma once
// A glTF 2.0 document, imported into CPU-side assets. Every part is a labelled sub-asset of the file and
// can be loaded on its own as "file#Label": Scene{N}, Animation{N}, Node{N}, Mesh{N}, Mesh{N}/Primitive{M},
// Material{N}, Skin{N}, Texture{N}.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/assets/clip.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/assets/mesh.hpp"

namespace engine::assets {

struct Scene;

struct NodeTransform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    glm::mat4 matrix() const;  // translation · rotation · scale
};

enum class AlphaMode : std::uint8_t { Opaque, Mask, Blend };

// A glTF material as plain standard-material parameters (linear colours).
struct GltfMaterial {
    std::string name;
    glm::vec4 base_color{1.0f};
    Handle<Image> base_color_texture;  // empty when the material has none
    float metallic = 1.0f;
    float roughness = 1.0f;
    glm::vec3 emissive{0.0f};
    AlphaMode alpha_mode = AlphaMode::Opaque;
    float alpha_cutoff = 0.5f;
    bool double_sided = false;
    bool unlit = false;
};

struct GltfPrimitive {
    Handle<Mesh> mesh;
    Handle<GltfMaterial> material;                // empty: the default material
    std::optional<std::uint32_t> material_index;  // the material's index in the document
};

struct GltfMesh {
    std::string name;
    std::uint32_t index = 0;
    std::vector<GltfPrimitive> primitives;
};

struct Skin {
    std::string name;
    std::vector<std::uint32_t> joints;             // node indices of the document
    std::vector<glm::mat4> inverse_bind_matrices;  // one per joint
};

struct GltfNode {
    std::string name;
    std::uint32_t index = 0;
    NodeTransform transform;
    std::vector<Handle<GltfNode>> children;
    Handle<GltfMesh> mesh;  // empty when the node has none
    Handle<Skin> skin;
};

struct Gltf {
    std::vector<Handle<Scene>> scenes;
    Handle<Scene> default_scene;
    std::vector<Handle<GltfNode>> nodes;
    std::unordered_map<std::string, Handle<GltfNode>> named_nodes;
    std::vector<Handle<GltfMesh>> meshes;
    std::vector<Handle<GltfMaterial>> materials;
    std::vector<Handle<Skin>> skins;
    std::vector<Handle<AnimationClip>> animations;
    std::unordered_map<std::string, Handle<AnimationClip>> named_animations;
    std::vector<Handle<Image>> textures;
};

// Labels of the parts of a glTF file.
std::string scene_label(std::uint32_t index);
std::string animation_label(std::uint32_t index);
std::string node_label(std::uint32_t index);
std::string mesh_label(std::uint32_t index);
std::string primitive_label(std::uint32_t mesh, std::uint32_t primitive);
std::string material_label(std::uint32_t index);
std::string skin_label(std::uint32_t index);
std::string texture_label(std::uint32_t index);

}  // namespace engine::assets
