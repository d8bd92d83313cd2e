/*
 * Builds a glTF model in memory and turns it into the bytes of a binary .glb file. Raw data goes
 * through view(), which appends it to one shared buffer, and accessor(), which describes its type
 * and count; meshes, skins and animations then refer to accessors by index. The methods that add
 * materials and nodes return indices, which later calls take, so a node must exist before a mesh,
 * skin or track can name it. glb() comes last and leaves the model unchanged.
 */
#include "tools/assetgen/src/gltf_doc.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace assetgen {

namespace {
// Converts an sRGB channel to linear light, which glTF expects for base colours. The curve is a
// straight line up to 0.04045 and a power above it: 0.5 becomes about 0.214.
double to_linear(float c) {
    return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// Rounded so that the JSON text does not depend on the last bits of pow().
double tidy(double v) {
    return std::round(v * 1e6) / 1e6;
}
}  // namespace

// t = 0 gives a and t = 1 gives b. t is not clamped, so values outside that range go past the two
// colours.
Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
// Clamps each channel on its own: 0.8 times 1.5 stops at 1.0. Strong brightening can therefore
// shift the hue.
Colour scaled(Colour c, float k) {
    auto f = [k](float v) { return std::min(1.0f, std::max(0.0f, v * k)); };
    return {f(c.r), f(c.g), f(c.b)};
}

GltfDoc::GltfDoc() {
    model_.asset.version = "2.0";
    // view() writes to buffer 0 without checking, so it has to exist from the start.
    model_.buffers.emplace_back();
}

// Returns the index of an equal material if there is one, so callers can ask for the same colour
// repeatedly without growing the file. The exact comparison works because equal input passes
// through the same rounding.
int GltfDoc::material(Colour c, float metallic, float roughness) {
    std::vector<double> f{tidy(to_linear(c.r)), tidy(to_linear(c.g)), tidy(to_linear(c.b)), 1.0};
    for (size_t i = 0; i < model_.materials.size(); ++i) {
        const auto& m = model_.materials[i];
        if (m.pbrMetallicRoughness.baseColorFactor == f &&
            m.pbrMetallicRoughness.metallicFactor == metallic &&
            m.pbrMetallicRoughness.roughnessFactor == roughness)
            return int(i);
    }
    tinygltf::Material m;
    m.name = "colour_" + std::to_string(model_.materials.size());
    m.pbrMetallicRoughness.baseColorFactor = f;
    m.pbrMetallicRoughness.metallicFactor = metallic;
    m.pbrMetallicRoughness.roughnessFactor = roughness;
    m.alphaMode = "OPAQUE";
    model_.materials.push_back(m);
    return int(model_.materials.size() - 1);
}

int GltfDoc::node(const std::string& name, glm::vec3 t, glm::quat r, glm::vec3 s) {
    tinygltf::Node n;
    n.name = name;
    // Parts equal to the default are left out, which keeps the JSON short; a reader assumes no
    // move, no turn and scale 1.
    if (t != glm::vec3(0)) n.translation = {t.x, t.y, t.z};
    // glm's constructor takes w first, but glTF stores x, y, z, w.
    if (r != glm::quat(1, 0, 0, 0)) n.rotation = {r.x, r.y, r.z, r.w};
    if (s != glm::vec3(1)) n.scale = {s.x, s.y, s.z};
    model_.nodes.push_back(n);
    return int(model_.nodes.size() - 1);
}

void GltfDoc::add_child(int parent, int child) {
    model_.nodes[parent].children.push_back(child);
}

int GltfDoc::view(const void* data, size_t bytes, int target) {
    auto& buf = model_.buffers[0].data;
    // Starts every view at a multiple of 4, as float and 32-bit data need: with 10 bytes in the
    // buffer the next view starts at 12. The padding belongs to no view.
    while (buf.size() % 4)
        buf.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = buf.size();
    v.byteLength = bytes;
    v.target = target;
    const auto* p = static_cast<const uint8_t*>(data);
    buf.insert(buf.end(), p, p + bytes);
    model_.bufferViews.push_back(v);
    return int(model_.bufferViews.size() - 1);
}

int GltfDoc::accessor(int view, int component, int type, size_t count) {
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = component;
    a.type = type;
    a.count = count;
    model_.accessors.push_back(a);
    return int(model_.accessors.size() - 1);
}

// Writes one glTF primitive for each primitive of the builder. Normals, and joints if present,
// must have as many entries as positions, because n sets how much is read from all of them.
void GltfDoc::attach_mesh(int node, const MeshBuilder& builder) {
    tinygltf::Mesh mesh;
    mesh.name = model_.nodes[node].name;
    for (const Primitive& p : builder.primitives()) {
        tinygltf::Primitive prim;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        prim.material = p.material;
        const size_t n = p.positions.size();

        int pos = accessor(view(p.positions.data(), n * sizeof(glm::vec3), TINYGLTF_TARGET_ARRAY_BUFFER),
                           TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n);
        // glTF requires the bounds for POSITION. Starting from the opposite extremes lets the
        // first vertex set both.
        glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
        for (auto v : p.positions)
            lo = glm::min(lo, v), hi = glm::max(hi, v);
        model_.accessors[pos].minValues = {lo.x, lo.y, lo.z};
        model_.accessors[pos].maxValues = {hi.x, hi.y, hi.z};
        prim.attributes["POSITION"] = pos;
        prim.attributes["NORMAL"] =
            accessor(view(p.normals.data(), n * sizeof(glm::vec3), TINYGLTF_TARGET_ARRAY_BUFFER),
                     TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n);
        // glTF wants four joints and weights per vertex. Only the first slot is used; the other
        // three stay at weight 0. Joint numbers are stored in one byte, so they must not exceed
        // 255.
        if (!p.joints.empty()) {
            std::vector<uint8_t> joints(n * 4, 0);
            std::vector<float> weights(n * 4, 0.0f);
            for (size_t i = 0; i < n; ++i) {
                joints[i * 4] = p.joints[i];
                weights[i * 4] = 1.0f;  // rigid parts: each vertex follows one bone
            }
            prim.attributes["JOINTS_0"] =
                accessor(view(joints.data(), joints.size(), TINYGLTF_TARGET_ARRAY_BUFFER),
                         TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, n);
            prim.attributes["WEIGHTS_0"] =
                accessor(view(weights.data(), weights.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER),
                         TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, n);
        }
        // With 65535 vertices the highest index is 65534, so 65535, which glTF reserves for
        // primitive restart, is not used. Larger meshes need 32-bit indices.
        if (n <= 65535) {
            std::vector<uint16_t> idx(p.indices.begin(), p.indices.end());
            prim.indices = accessor(view(idx.data(), idx.size() * 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                                    TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, idx.size());
        } else {
            prim.indices =
                accessor(view(p.indices.data(), p.indices.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                         TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, p.indices.size());
        }
        mesh.primitives.push_back(prim);
    }
    model_.meshes.push_back(mesh);
    model_.nodes[node].mesh = int(model_.meshes.size() - 1);
}

// ibm[i] belongs to joints[i], so both lists need the same order and length. The first joint is
// named as the skeleton root, so the list must not be empty. The matrices are copied as they are,
// since glm and glTF both store columns one after another.
void GltfDoc::skin(int mesh_node, const std::vector<int>& joints, const std::vector<glm::mat4>& ibm) {
    tinygltf::Skin s;
    s.joints = joints;
    s.skeleton = joints.front();
    std::vector<float> data(ibm.size() * 16);
    for (size_t i = 0; i < ibm.size(); ++i)
        std::memcpy(&data[i * 16], &ibm[i][0][0], 16 * sizeof(float));
    s.inverseBindMatrices = accessor(view(data.data(), data.size() * sizeof(float), 0),
                                     TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, ibm.size());
    model_.skins.push_back(s);
    model_.nodes[mesh_node].skin = int(model_.skins.size() - 1);
}

// All tracks share one accessor for the key times, so each list of rotations or translations needs
// one entry per time. `times` must be ascending and not empty, as its ends become the minimum and
// maximum.
void GltfDoc::animation(const std::string& name, const std::vector<float>& times,
                        const std::vector<Track>& tracks) {
    tinygltf::Animation anim;
    anim.name = name;
    int input = accessor(view(times.data(), times.size() * sizeof(float), 0), TINYGLTF_COMPONENT_TYPE_FLOAT,
                         TINYGLTF_TYPE_SCALAR, times.size());
    model_.accessors[input].minValues = {times.front()};
    model_.accessors[input].maxValues = {times.back()};
    // Each channel gets its own sampler; the sampler is added first so that the channel can point
    // to its index.
    auto add = [&](int node, const char* path, int output) {
        tinygltf::AnimationSampler s;
        s.input = input;
        s.output = output;
        s.interpolation = "LINEAR";
        anim.samplers.push_back(s);
        tinygltf::AnimationChannel c;
        c.sampler = int(anim.samplers.size() - 1);
        c.target_node = node;
        c.target_path = path;
        anim.channels.push_back(c);
    };
    for (const Track& t : tracks) {
        if (!t.rotations.empty()) {
            std::vector<float> q;
            // Written out by component, so the result does not depend on how glm orders a
            // quaternion in memory.
            for (auto r : t.rotations)
                q.insert(q.end(), {r.x, r.y, r.z, r.w});
            add(t.node, "rotation",
                accessor(view(q.data(), q.size() * sizeof(float), 0), TINYGLTF_COMPONENT_TYPE_FLOAT,
                         TINYGLTF_TYPE_VEC4, t.rotations.size()));
        }
        if (!t.translations.empty()) {
            add(t.node, "translation",
                accessor(view(t.translations.data(), t.translations.size() * sizeof(glm::vec3), 0),
                         TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, t.translations.size()));
        }
    }
    model_.animations.push_back(anim);
}

void GltfDoc::scene(const std::vector<int>& roots) {
    tinygltf::Scene s;
    s.nodes = roots;
    model_.scenes.push_back(s);
    // The first scene added stays the default, even if more follow.
    model_.defaultScene = 0;
}

std::vector<uint8_t> GltfDoc::glb() const {
    tinygltf::Model m = model_;
    // Pads the copy to a multiple of 4, as the binary chunk requires: 10 bytes become 12. Working
    // on a copy lets the method stay const.
    m.buffers[0].data.resize((m.buffers[0].data.size() + 3) / 4 * 4, 0);
    std::ostringstream out;
    tinygltf::TinyGLTF writer;
    // The flags turn off pretty printing and turn on binary output.
    writer.WriteGltfSceneToStream(&m, out, false, true);
    const std::string s = out.str();
    return {s.begin(), s.end()};
}

}  // namespace assetgen
