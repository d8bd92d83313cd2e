/*
 * Assembles a glTF document piece by piece in memory and writes it to disk. Vertex, index and key
 * data go through accessor(), which appends the bytes to one shared buffer and returns an index
 * that the mesh or sampler being built then stores. The other adding methods that return an int
 * also give the index of what they appended, for use in later calls. Indices passed in are stored
 * as given, so a node can name children that are added after it. save() writes the model as it
 * stands at that moment.
 */
#include "engine/tests/assets/gltf_fixture.hpp"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace engine::assets::testing {

GltfBuilder::GltfBuilder() {
    model.asset.version = "2.0";
    // accessor() writes to buffer 0 without checking for it, so it has to exist from the start.
    model.buffers.resize(1);
}

// `count` is in elements, not scalars or bytes: four VEC3 float positions are 48 bytes with a
// count of 4.
int GltfBuilder::accessor(const void* data, std::size_t bytes, std::size_t count, int component_type,
                          int type, bool normalized) {
    auto& buf = model.buffers[0].data;
    // Accessor data must be aligned to its component size, and 4 suits both floats and 16-bit
    // values. Three indices take 6 bytes, so the next view starts at 8 after two bytes of padding.
    while (buf.size() % 4)
        buf.push_back(0);
    tinygltf::BufferView bv;
    bv.buffer = 0;
    // Read after the padding and before the insert, so it is the place of the first new byte.
    bv.byteOffset = buf.size();
    bv.byteLength = bytes;
    const auto* p = static_cast<const unsigned char*>(data);
    buf.insert(buf.end(), p, p + bytes);
    model.bufferViews.push_back(bv);
    tinygltf::Accessor a;
    a.bufferView = static_cast<int>(model.bufferViews.size() - 1);
    a.componentType = component_type;
    a.type = type;
    a.count = count;
    a.normalized = normalized;
    model.accessors.push_back(a);
    return static_cast<int>(model.accessors.size() - 1);
}

// The element count is the length divided by the components of `type`: 12 floats as VEC3 make 4
// elements.
int GltfBuilder::floats(const std::vector<float>& v, int type) {
    int n = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(type));
    int i = accessor(v.data(), v.size() * 4, v.size() / n, TINYGLTF_COMPONENT_TYPE_FLOAT, type);
    if (type == TINYGLTF_TYPE_VEC3 && !v.empty()) {  // POSITION needs bounds to be valid glTF
        auto& a = model.accessors[i];
        a.minValues = {v[0], v[1], v[2]};
        a.maxValues = {v[0], v[1], v[2]};
        // k % 3 is the axis: k = 4 is the y of the second vector.
        for (std::size_t k = 0; k < v.size(); ++k) {
            a.minValues[k % 3] = std::min(a.minValues[k % 3], double(v[k]));
            a.maxValues[k % 3] = std::max(a.maxValues[k % 3], double(v[k]));
        }
    }
    if (type == TINYGLTF_TYPE_SCALAR && !v.empty()) {  // animation inputs too
        auto& a = model.accessors[i];
        // The first and last time are the bounds only when the times ascend.
        a.minValues = {v.front()};
        a.maxValues = {v.back()};
    }
    return i;
}

int GltfBuilder::indices(const std::vector<std::uint16_t>& v) {
    return accessor(v.data(), v.size() * 2, v.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                    TINYGLTF_TYPE_SCALAR);
}

int GltfBuilder::node(const std::string& name, std::vector<double> translation, std::vector<int> children) {
    tinygltf::Node n;
    n.name = name;
    n.translation = std::move(translation);
    n.children = std::move(children);
    model.nodes.push_back(n);
    return static_cast<int>(model.nodes.size() - 1);
}

int GltfBuilder::mesh(const std::vector<float>& positions, const std::vector<std::uint16_t>& idx, int mat,
                      const std::vector<std::uint16_t>& joints, const std::vector<float>& weights) {
    tinygltf::Primitive p;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    p.attributes["POSITION"] = floats(positions, TINYGLTF_TYPE_VEC3);
    p.indices = indices(idx);
    p.material = mat;
    // Weights are looked at only when there are joints. Both hold four values per vertex, so 16
    // joints make 4 elements.
    if (!joints.empty()) {
        p.attributes["JOINTS_0"] = accessor(joints.data(), joints.size() * 2, joints.size() / 4,
                                            TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4);
        p.attributes["WEIGHTS_0"] = floats(weights, TINYGLTF_TYPE_VEC4);
    }
    tinygltf::Mesh m;
    m.primitives.push_back(p);
    model.meshes.push_back(m);
    return static_cast<int>(model.meshes.size() - 1);
}

int GltfBuilder::material(const std::string& name, std::vector<double> base_color,
                          const std::string& alpha_mode) {
    tinygltf::Material m;
    m.name = name;
    m.pbrMetallicRoughness.baseColorFactor = std::move(base_color);
    m.pbrMetallicRoughness.metallicFactor = 0.0;
    m.pbrMetallicRoughness.roughnessFactor = 0.75;
    m.alphaMode = alpha_mode;
    model.materials.push_back(m);
    return static_cast<int>(model.materials.size() - 1);
}

int GltfBuilder::scene(std::vector<int> roots) {
    tinygltf::Scene s;
    s.nodes = std::move(roots);
    model.scenes.push_back(s);
    // tinygltf starts with -1 here, so the first scene becomes the default and later ones leave it
    // alone.
    if (model.defaultScene < 0) model.defaultScene = 0;
    return static_cast<int>(model.scenes.size() - 1);
}

void GltfBuilder::channel(int anim, int node, const std::string& path, const std::string& interpolation,
                          const std::vector<float>& times, const std::vector<float>& values) {
    // An index one past the end creates the animation; one further out makes at() throw, so
    // animations are added in order.
    if (anim == static_cast<int>(model.animations.size())) model.animations.emplace_back();
    auto& a = model.animations.at(anim);
    tinygltf::AnimationSampler s;
    s.input = floats(times, TINYGLTF_TYPE_SCALAR);
    // A cubic spline has three vectors per key, so 2 keys come with 6 output elements.
    s.output = floats(values, path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
    s.interpolation = interpolation;
    a.samplers.push_back(s);
    tinygltf::AnimationChannel c;
    c.sampler = static_cast<int>(a.samplers.size() - 1);
    c.target_node = node;
    c.target_path = path;
    a.channels.push_back(c);
}

void GltfBuilder::save(const std::filesystem::path& file) const {
    std::filesystem::create_directories(file.parent_path());
    tinygltf::TinyGLTF writer;
    bool binary = file.extension() == ".glb";
    // The flags embed images and buffers and turn pretty printing off.
    if (!writer.WriteGltfSceneToFile(&model, file.string(), true, true, false, binary))
        throw std::runtime_error("cannot write " + file.string());
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps line ends as given on platforms where text mode would change them.
    std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace engine::assets::testing
