#pragma once
// A glTF scene in spawnable form: the node tree reachable from the scene's roots, flattened.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/gltf.hpp"

namespace engine::assets {

struct SceneSkin {
    std::vector<std::uint32_t> joints;  // indices into Scene::nodes
    std::vector<glm::mat4> inverse_bind_matrices;
};

struct SceneNode {
    std::string name;
    std::uint32_t document_index = 0;  // the node's index in the glTF file; animation channels target it
    NodeTransform transform;
    std::vector<std::uint32_t> children;  // indices into Scene::nodes
    std::vector<GltfPrimitive> primitives;
    std::optional<std::uint32_t> skin;  // index into Scene::skins
};

struct Scene {
    std::vector<SceneNode> nodes;  // parents before their children
    std::vector<std::uint32_t> roots;
    std::vector<SceneSkin> skins;
    bool animated = false;  // the file holds animation clips
};

}  // namespace engine::assets
