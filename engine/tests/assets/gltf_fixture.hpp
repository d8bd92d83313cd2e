#pragma once
// Builds small glTF files for tests with tinygltf's own writer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <tiny_gltf.h>

namespace engine::assets::testing {

class GltfBuilder {
public:
    GltfBuilder();
    tinygltf::Model model;

    // Raw accessor over freshly appended bytes.
    int accessor(const void* data, std::size_t bytes, std::size_t count, int component_type, int type,
                 bool normalized = false);
    int floats(const std::vector<float>& v, int type);  // type: TINYGLTF_TYPE_SCALAR, VEC3, ...
    int indices(const std::vector<std::uint16_t>& v);

    int node(const std::string& name, std::vector<double> translation = {}, std::vector<int> children = {});
    // A triangle-list mesh; material -1 for none. Joints and weights are optional (4 per vertex).
    int mesh(const std::vector<float>& positions, const std::vector<std::uint16_t>& idx, int material = -1,
             const std::vector<std::uint16_t>& joints = {}, const std::vector<float>& weights = {});
    int material(const std::string& name, std::vector<double> base_color,
                 const std::string& alpha_mode = "OPAQUE");
    int scene(std::vector<int> roots);
    // Adds a channel to animation `anim` (created when it equals the count of animations).
    void channel(int anim, int node, const std::string& path, const std::string& interpolation,
                 const std::vector<float>& times, const std::vector<float>& values);

    void save(
        const std::filesystem::path& file) const;  // .glb binary, anything else JSON with embedded buffers
};

void write_bytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace engine::assets::testing
