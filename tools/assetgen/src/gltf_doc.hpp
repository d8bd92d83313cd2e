#pragma once
// A small builder over tinygltf's model: materials, meshes, a node tree, one skin, clips, and GLB output.
#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "tools/assetgen/src/mesh.hpp"

namespace assetgen {

// Colours are written as sRGB triples and stored linear, as glTF expects.
struct Colour {
    float r, g, b;
};
Colour mix(Colour a, Colour b, float t);
Colour scaled(Colour c, float k);

class GltfDoc {
public:
    GltfDoc();

    // One material per colour; the same colour and finish give the same index.
    int material(Colour srgb, float metallic = 0.0f, float roughness = 0.85f);

    int node(const std::string& name, glm::vec3 t = glm::vec3(0), glm::quat r = glm::quat(1, 0, 0, 0),
             glm::vec3 s = glm::vec3(1));
    void add_child(int parent, int child);
    // Adds the builder's primitives as one mesh named like the node and attaches it.
    void attach_mesh(int node, const MeshBuilder& mesh);
    // Joints are nodes; inverse bind matrices map model space into each joint's rest space.
    void skin(int mesh_node, const std::vector<int>& joints, const std::vector<glm::mat4>& inverse_bind);

    struct Track {
        int node;
        std::vector<glm::quat> rotations;     // one per key, or empty
        std::vector<glm::vec3> translations;  // one per key, or empty
    };
    void animation(const std::string& name, const std::vector<float>& times,
                   const std::vector<Track>& tracks);

    void scene(const std::vector<int>& roots);

    const tinygltf::Model& model() const { return model_; }
    std::vector<uint8_t> glb() const;

private:
    int view(const void* data, size_t bytes, int target);
    int accessor(int view, int component, int type, size_t count);

    tinygltf::Model model_;
};

}  // namespace assetgen
