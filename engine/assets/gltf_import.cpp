/*
 * Turns the bytes of a glTF file into labelled engine assets. tinygltf parses them into a model
 * that lives as long as import_gltf runs, and import_model converts it in dependency order,
 * because materials hold texture handles, nodes hold mesh and skin handles, and scenes reuse the
 * primitives and skin matrices. Accessor data is read through view_of, which checks the whole
 * range once so that the readers can step through it by pointer. The first error ends the import
 * and travels up as text; import_gltf returns that text, or an empty string on success.
 */
#include "engine/assets/gltf_import.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tiny_gltf.h>

#include "base/result.hpp"
#include "engine/assets/gltf.hpp"
#include "engine/assets/scene.hpp"
#include "engine/ecs/transform.hpp"

namespace engine::assets {

// The import registers parts under these strings, and a "file#Label" path has to spell them the
// same way, so a changed format breaks the paths that use the old one.
std::string scene_label(std::uint32_t i) {
    return fmt::format("Scene{}", i);
}
std::string animation_label(std::uint32_t i) {
    return fmt::format("Animation{}", i);
}
std::string node_label(std::uint32_t i) {
    return fmt::format("Node{}", i);
}
std::string mesh_label(std::uint32_t i) {
    return fmt::format("Mesh{}", i);
}
// Primitive 1 of mesh 2 is "Mesh2/Primitive1". The second number is the primitive's place in the
// file, counting the ones the import skips.
std::string primitive_label(std::uint32_t m, std::uint32_t p) {
    return fmt::format("Mesh{}/Primitive{}", m, p);
}
std::string material_label(std::uint32_t i) {
    return fmt::format("Material{}", i);
}
std::string skin_label(std::uint32_t i) {
    return fmt::format("Skin{}", i);
}
std::string texture_label(std::uint32_t i) {
    return fmt::format("Texture{}", i);
}

// The same composition as an entity's, so that a spawned node sits where the file places it.
glm::mat4 NodeTransform::matrix() const {
    return ecs::Transform{translation, rotation, scale}.compute_matrix();
}

namespace {

using tinygltf::Model;

// A step of the import: its value, or the load's error text.
template <class T>
using Step = base::Result<T, std::string>;
using base::err;

// A bounds-checked view of an accessor's elements.
struct AccessorView {
    // Points into the model's buffer and owns nothing, so a view must not outlive the model. Null
    // when count is 0.
    const std::uint8_t* data = nullptr;
    std::size_t count = 0;
    // Bytes from the start of one element to the next; more than the element's size when
    // attributes are interleaved.
    std::size_t stride = 0;
    int component_type = 0;
    int components = 0;
    bool normalized = false;
};

// Follows accessor, buffer view and buffer in turn, checks each index before using it, then makes
// sure that the last element ends inside the buffer view. Callers may read any element below count
// without another check. `what` only names the data in error texts.
Step<AccessorView> view_of(const Model& m, int index, const char* what) {
    if (index < 0 || static_cast<std::size_t>(index) >= m.accessors.size())
        return err(fmt::format("{}: no accessor {}", what, index));
    const tinygltf::Accessor& a = m.accessors[index];
    if (a.sparse.isSparse) return err(fmt::format("{}: sparse accessors are not supported", what));
    int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
    int ncomp = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
    if (csize <= 0 || ncomp <= 0)
        return err(fmt::format("{}: accessor {} has an unknown element type", what, index));
    AccessorView v;
    v.count = a.count;
    v.component_type = a.componentType;
    v.components = ncomp;
    v.normalized = a.normalized;
    // An empty accessor needs no buffer view, so it succeeds here with null data and the readers'
    // loops run zero times. Returning now also keeps count - 1 below from wrapping.
    if (a.count == 0) return v;
    if (a.bufferView < 0 || static_cast<std::size_t>(a.bufferView) >= m.bufferViews.size())
        return err(fmt::format("{}: accessor {} has no buffer view", what, index));
    const tinygltf::BufferView& bv = m.bufferViews[a.bufferView];
    if (bv.buffer < 0 || static_cast<std::size_t>(bv.buffer) >= m.buffers.size())
        return err(fmt::format("{}: buffer view {} has no buffer", what, a.bufferView));
    const std::vector<unsigned char>& buf = m.buffers[bv.buffer].data;
    std::size_t elem = static_cast<std::size_t>(csize) * ncomp;
    // A byteStride of 0 means tightly packed elements. The last element needs only its own size,
    // not a full stride: 10 elements of 12 bytes at stride 16 need 9 * 16 + 12 = 156 bytes. The
    // division below caps count first, so that this product cannot overflow.
    std::size_t stride = bv.byteStride ? bv.byteStride : elem;
    // Overflow-safe: every term is checked against the buffer size before it is added.
    if (bv.byteOffset > buf.size() || bv.byteLength > buf.size() - bv.byteOffset ||
        a.byteOffset > bv.byteLength || stride < elem ||
        a.count > (bv.byteLength - a.byteOffset) / stride + 1 ||
        (a.count - 1) * stride + elem > bv.byteLength - a.byteOffset)
        return err(fmt::format("{}: accessor {} reaches past its buffer", what, index));
    v.data = buf.data() + bv.byteOffset + a.byteOffset;
    v.stride = stride;
    return v;
}

// Converts one stored number to float. The multi-byte types go through memcpy because the address
// may not be aligned for them. A type that is not listed gives 0.
float component(const std::uint8_t* p, int type, bool normalized) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            std::memcpy(&f, p, 4);
            // NaN and infinity become 0 here, so they do not reach positions, key times or
            // matrices.
            return std::isfinite(f) ? f : 0.0f;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? p[0] / 255.0f : float(p[0]);
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            auto c = static_cast<std::int8_t>(p[0]);
            // The signed range is lopsided: -128 / 127 is about -1.008, so the low end is clamped
            // to -1.
            return normalized ? std::max(c / 127.0f, -1.0f) : float(c);
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t c;
            std::memcpy(&c, p, 2);
            return normalized ? c / 65535.0f : float(c);
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            std::int16_t c;
            std::memcpy(&c, p, 2);
            return normalized ? std::max(c / 32767.0f, -1.0f) : float(c);
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            std::uint32_t c;
            std::memcpy(&c, p, 4);
            // The normalized flag has no effect on this type, and large values are rounded, as a
            // float holds integers exactly only up to 2^24.
            return float(c);
        }
        default:
            return 0.0f;
    }
}

// The exact counterpart of component, for values that are used as indices and must not pass
// through a float.
std::uint32_t integer(const std::uint8_t* p, int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t c;
            std::memcpy(&c, p, 2);
            return c;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            std::uint32_t c;
            std::memcpy(&c, p, 4);
            return c;
        }
        default:
            // Other types, such as the signed ones, give the largest value, which read_indices
            // then reports as a vertex out of range.
            return std::numeric_limits<std::uint32_t>::max();
    }
}

// Reads up to N components per element; missing ones keep `fill`'s value.
template <int N>
Step<std::vector<glm::vec<N, float>>> read_floats(const Model& m, int index, const char* what,
                                                  glm::vec<N, float> fill) {
    const auto view = view_of(m, index, what);
    if (!view) return err(view.error());
    const AccessorView& v = view.value();
    int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(v.component_type));
    // Each element starts as `fill`, so a three-component COLOR_0 read with N = 4 keeps alpha 1.
    // Components beyond N are dropped.
    std::vector<glm::vec<N, float>> out(v.count, fill);
    for (std::size_t i = 0; i < v.count; ++i) {
        const std::uint8_t* e = v.data + i * v.stride;
        for (int k = 0; k < std::min(N, v.components); ++k)
            out[i][k] = component(e + k * csize, v.component_type, v.normalized);
    }
    return out;
}

// Widens indices of any unsigned type to 32 bits and compares each with the vertex count, so that
// code using the mesh can look up vertices with them directly.
Step<std::vector<std::uint32_t>> read_indices(const Model& m, int index, std::size_t vertex_count) {
    const auto view = view_of(m, index, "indices");
    if (!view) return err(view.error());
    const AccessorView& v = view.value();
    if (v.components != 1 || v.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT)
        return err(fmt::format("indices: accessor {} is not unsigned integer scalars", index));
    std::vector<std::uint32_t> out(v.count);
    for (std::size_t i = 0; i < v.count; ++i) {
        out[i] = integer(v.data + i * v.stride, v.component_type);
        if (out[i] >= vertex_count)
            return err(
                fmt::format("indices: accessor {} names vertex {} of {}", index, out[i], vertex_count));
    }
    return out;
}

Step<std::vector<glm::u16vec4>> read_joints(const Model& m, int index) {
    const auto view = view_of(m, index, "JOINTS_0");
    if (!view) return err(view.error());
    const AccessorView& v = view.value();
    // With the type limited to bytes and shorts, the cast to 16 bits below loses nothing and
    // integer never takes its default branch.
    if (v.component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        v.component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
        return err(fmt::format("JOINTS_0: accessor {} is not unsigned bytes or shorts", index));
    int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(v.component_type));
    std::vector<glm::u16vec4> out(v.count, glm::u16vec4(0));
    for (std::size_t i = 0; i < v.count; ++i)
        for (int k = 0; k < std::min(4, v.components); ++k)
            out[i][k] =
                static_cast<std::uint16_t>(integer(v.data + i * v.stride + k * csize, v.component_type));
    return out;
}

// A node gives its transform as a matrix or as separate parts; a matrix of 16 entries wins. Parts
// that are absent keep NodeTransform's identity values.
NodeTransform node_transform(const tinygltf::Node& n) {
    NodeTransform t;
    if (n.matrix.size() == 16) {
        // Both glTF and glm store columns first, so entry 12 of the file becomes m[3][0], the x of
        // the translation.
        glm::mat4 m(1.0f);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                m[c][r] = static_cast<float>(n.matrix[c * 4 + r]);
        t.translation = glm::vec3(m[3]);
        glm::vec3 cols[3] = {glm::vec3(m[0]), glm::vec3(m[1]), glm::vec3(m[2])};
        t.scale = {glm::length(cols[0]), glm::length(cols[1]), glm::length(cols[2])};
        // Column lengths lose the sign of a mirrored matrix, and a negative determinant brings it
        // back on x. Columns (-2,0,0), (0,3,0) and (0,0,4) have lengths 2, 3 and 4 and determinant
        // -24, so the scale becomes (-2, 3, 4) and the rotation is the identity.
        if (glm::determinant(glm::mat3(m)) < 0.0f) t.scale.x = -t.scale.x;
        // Dividing by the signed scale takes both size and mirroring out of the columns, as
        // quat_cast expects a pure rotation. A zero scale is replaced by 1 to avoid dividing by
        // zero.
        glm::mat3 r(cols[0] / (t.scale.x != 0 ? t.scale.x : 1.0f),
                    cols[1] / (t.scale.y != 0 ? t.scale.y : 1.0f),
                    cols[2] / (t.scale.z != 0 ? t.scale.z : 1.0f));
        t.rotation = glm::normalize(glm::quat_cast(r));
        return t;
    }
    if (n.translation.size() == 3) t.translation = {n.translation[0], n.translation[1], n.translation[2]};
    if (n.rotation.size() == 4) {
        // The file stores x, y, z, w, while this constructor takes w first.
        glm::quat q(float(n.rotation[3]), float(n.rotation[0]), float(n.rotation[1]), float(n.rotation[2]));
        float len = glm::length(q);
        // A quaternion of zero or non-finite length cannot be normalized and becomes the identity.
        t.rotation = len > 0.0f && std::isfinite(len) ? q / len : glm::quat(1, 0, 0, 0);
    }
    if (n.scale.size() == 3) t.scale = {n.scale[0], n.scale[1], n.scale[2]};
    return t;
}

AddressMode address_mode(int wrap) {
    switch (wrap) {
        case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE:
            return AddressMode::ClampToEdge;
        case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT:
            return AddressMode::MirrorRepeat;
        // An unknown wrap value falls back to repeat, which is also glTF's default.
        default:
            return AddressMode::Repeat;
    }
}

// glTF packs the minification filter and the mipmap filter into one value, which the switch splits
// in two. In the names, the first word is the filter within a level and the last the one between
// levels.
SamplerDescriptor sampler_of(const tinygltf::Sampler& s) {
    SamplerDescriptor d;
    d.address_mode_u = address_mode(s.wrapS);
    d.address_mode_v = address_mode(s.wrapT);
    d.mag_filter = s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST ? FilterMode::Nearest : FilterMode::Linear;
    switch (s.minFilter) {
        case TINYGLTF_TEXTURE_FILTER_NEAREST:
        case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST:
            d.min_filter = FilterMode::Nearest;
            d.mipmap_filter = FilterMode::Nearest;
            break;
        case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR:
            d.min_filter = FilterMode::Nearest;
            d.mipmap_filter = FilterMode::Linear;
            break;
        case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST:
            d.min_filter = FilterMode::Linear;
            d.mipmap_filter = FilterMode::Nearest;
            break;
        // Covers plain linear, linear with linear mipmaps, and a filter the file does not set.
        default:
            d.min_filter = FilterMode::Linear;
            d.mipmap_filter = FilterMode::Linear;
            break;
    }
    return d;
}

// Copies the pixels, as the model is gone after the import. The byte count must match the size
// exactly: a 4 by 2 image has to hold 32 bytes.
Step<Image> image_of(const Model& m, const tinygltf::Texture& tex, std::size_t index) {
    if (tex.source < 0 || static_cast<std::size_t>(tex.source) >= m.images.size())
        return err(fmt::format("texture {} has no image", index));
    const tinygltf::Image& src = m.images[tex.source];
    if (src.bits != 8 || src.component != 4 || src.width <= 0 || src.height <= 0 ||
        src.image.size() != static_cast<std::size_t>(src.width) * src.height * 4)
        return err(fmt::format("texture {}: image is not 8-bit RGBA", index));
    Image img;
    img.width = static_cast<std::uint32_t>(src.width);
    img.height = static_cast<std::uint32_t>(src.height);
    img.pixels = src.image;
    // Without a sampler in range, the image keeps its default one; this is not an error.
    if (tex.sampler >= 0 && static_cast<std::size_t>(tex.sampler) < m.samplers.size())
        img.sampler = sampler_of(m.samplers[tex.sampler]);
    return img;
}

// `textures` must hold one handle per document texture in file order, because the material's
// texture index is applied to it directly.
GltfMaterial material_of(const tinygltf::Material& mat, const std::vector<Handle<Image>>& textures) {
    GltfMaterial out;
    out.name = mat.name;
    const auto& pbr = mat.pbrMetallicRoughness;
    if (pbr.baseColorFactor.size() == 4)
        out.base_color = {pbr.baseColorFactor[0], pbr.baseColorFactor[1], pbr.baseColorFactor[2],
                          pbr.baseColorFactor[3]};
    // An index out of range leaves the handle empty, just as if the material had no texture.
    if (pbr.baseColorTexture.index >= 0 &&
        static_cast<std::size_t>(pbr.baseColorTexture.index) < textures.size())
        out.base_color_texture = textures[pbr.baseColorTexture.index];
    out.metallic = static_cast<float>(pbr.metallicFactor);
    out.roughness = static_cast<float>(pbr.roughnessFactor);
    if (mat.emissiveFactor.size() == 3)
        out.emissive = {mat.emissiveFactor[0], mat.emissiveFactor[1], mat.emissiveFactor[2]};
    // Any other mode string leaves the default, Opaque.
    if (mat.alphaMode == "BLEND")
        out.alpha_mode = AlphaMode::Blend;
    else if (mat.alphaMode == "MASK")
        out.alpha_mode = AlphaMode::Mask;
    out.alpha_cutoff = static_cast<float>(mat.alphaCutoff);
    out.double_sided = mat.doubleSided;
    // Only the presence of the extension counts; its contents are not read.
    out.unlit = mat.extensions.contains("KHR_materials_unlit");
    return out;
}

// Builds one mesh from one primitive. POSITION is required, and its length sets the vertex count
// that the indices are checked against and that each other attribute read here must match exactly.
Step<Mesh> mesh_of(const Model& m, const tinygltf::Primitive& p) {
    auto attr = [&](const char* name) {
        auto it = p.attributes.find(name);
        return it == p.attributes.end() ? -1 : it->second;
    };
    int pos = attr("POSITION");
    if (pos < 0) return err("primitive without POSITION");
    Mesh mesh;
    // Reads an attribute into `out`; the error text, empty when it was read whole.
    const auto read = [&](auto& out, auto&& step, const char* what, std::size_t want) -> std::string {
        if (!step) return step.error();
        out = std::move(step.value());
        if (out.size() != want)
            return fmt::format("{} has {} entries for {} vertices", what, out.size(), want);
        return {};
    };
    {
        auto positions = read_floats<3>(m, pos, "POSITION", glm::vec3(0.0f));
        if (!positions) return err(positions.error());
        mesh.positions = std::move(positions.value());
    }
    const std::size_t n = mesh.positions.size();
    if (p.indices >= 0) {
        auto indices = read_indices(m, p.indices, n);
        if (!indices) return err(indices.error());
        mesh.indices = std::move(indices.value());
    } else {
        // Without indices the vertices are taken in order, so 6 vertices get the indices 0 to 5
        // and form two triangles. The mesh is thus indexed in both cases.
        mesh.indices.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            mesh.indices[i] = static_cast<std::uint32_t>(i);
    }
    // Integer division drops an incomplete last triangle: 8 indices become 8 / 3 * 3 = 6. This
    // comes before the normals are computed, so that they are made from whole triangles.
    mesh.indices.resize(mesh.indices.size() / 3 * 3);
    if (int a = attr("NORMAL"); a >= 0) {
        if (auto e = read(mesh.normals, read_floats<3>(m, a, "NORMAL", glm::vec3(0, 1, 0)), "NORMAL", n);
            !e.empty())
            return err(std::move(e));
    } else {
        mesh.normals = compute_normals(mesh.positions, mesh.indices);
    }
    // Texture coordinates and colours have no substitute: when the file lacks them, their vectors
    // stay empty.
    if (int a = attr("TEXCOORD_0"); a >= 0) {
        if (auto e = read(mesh.uv0, read_floats<2>(m, a, "TEXCOORD_0", glm::vec2(0.0f)), "TEXCOORD_0", n);
            !e.empty())
            return err(std::move(e));
    }
    if (int a = attr("COLOR_0"); a >= 0) {
        if (auto e = read(mesh.colors, read_floats<4>(m, a, "COLOR_0", glm::vec4(1.0f)), "COLOR_0", n);
            !e.empty())
            return err(std::move(e));
    }
    // Skinning needs both attributes. If only one is present it is not even read, and the mesh
    // stays without joints and weights.
    int j = attr("JOINTS_0"), w = attr("WEIGHTS_0");
    if (j >= 0 && w >= 0) {
        // Both are read before either size is checked, as the joints' error comes first.
        auto joints = read_joints(m, j);
        if (!joints) return err(joints.error());
        auto weights = read_floats<4>(m, w, "WEIGHTS_0", glm::vec4(0.0f));
        if (!weights) return err(weights.error());
        if (auto e = read(mesh.joints, std::move(joints), "JOINTS_0", n); !e.empty())
            return err(std::move(e));
        if (auto e = read(mesh.weights, std::move(weights), "WEIGHTS_0", n); !e.empty())
            return err(std::move(e));
    }
    return mesh;
}

// Gives each channel its own copy of keys and values, so two channels that share a sampler read it
// twice. `index` serves only the error texts.
Step<AnimationClip> clip_of(const Model& m, const tinygltf::Animation& a, std::size_t index) {
    AnimationClip clip;
    clip.name = a.name;
    for (std::size_t c = 0; c < a.channels.size(); ++c) {
        const tinygltf::AnimationChannel& ch = a.channels[c];
        Channel out;
        if (ch.target_path == "translation")
            out.path = ChannelPath::Translation;
        else if (ch.target_path == "rotation")
            out.path = ChannelPath::Rotation;
        else if (ch.target_path == "scale")
            out.path = ChannelPath::Scale;
        else
            continue;  // morph weights: no morph targets in this engine
        if (ch.target_node < 0 || static_cast<std::size_t>(ch.target_node) >= m.nodes.size())
            return err(fmt::format("animation {} channel {}: no node {}", index, c, ch.target_node));
        if (ch.sampler < 0 || static_cast<std::size_t>(ch.sampler) >= a.samplers.size())
            return err(fmt::format("animation {} channel {}: no sampler {}", index, c, ch.sampler));
        const tinygltf::AnimationSampler& s = a.samplers[ch.sampler];
        out.target_node = static_cast<std::uint32_t>(ch.target_node);
        out.target_name = m.nodes[ch.target_node].name;
        if (s.interpolation == "STEP")
            out.interpolation = Interpolation::Step;
        else if (s.interpolation == "CUBICSPLINE")
            out.interpolation = Interpolation::CubicSpline;
        else
            out.interpolation = Interpolation::Linear;
        const auto input = read_floats<1>(m, s.input, "animation input", glm::vec1(0.0f));
        if (!input) return err(input.error());
        const auto& times = input.value();
        out.times.reserve(times.size());
        for (std::size_t k = 0; k < times.size(); ++k) {
            // Equal neighbouring times pass; only a decrease is an error.
            if (k > 0 && times[k].x < times[k - 1].x)
                return err(fmt::format("animation {} channel {}: key times go backwards", index, c));
            out.times.push_back(times[k].x);
        }
        // An output with fewer than four components takes the rest from this fill.
        auto output =
            read_floats<4>(m, s.output, "animation output",
                           out.path == ChannelPath::Rotation ? glm::vec4(0, 0, 0, 1) : glm::vec4(0.0f));
        if (!output) return err(output.error());
        out.values = std::move(output.value());
        // Clears what a four-component output may have put in w, so that only xyz carries data for
        // translation and scale.
        if (out.path != ChannelPath::Rotation)
            for (glm::vec4& v : out.values)
                v.w = 0.0f;
        // Five keys need 15 values for a cubic spline and 5 for the other modes.
        std::size_t expected = out.times.size() * (out.interpolation == Interpolation::CubicSpline ? 3 : 1);
        if (out.values.size() != expected)
            return err(fmt::format("animation {} channel {}: {} values for {} keys", index, c,
                                   out.values.size(), out.times.size()));
        // The times ascend, so the last one is the channel's largest. The test protects back() for
        // a channel without keys, which is still added to the clip.
        if (!out.times.empty()) clip.duration = std::max(clip.duration, out.times.back());
        clip.channels.push_back(std::move(out));
    }
    return clip;
}

// Adds each part to ctx and collects the handles in doc. The file refers to parts by index, and
// these indices are applied to doc's vectors unchanged, so each part must be pushed exactly once
// and in file order; leaving one out would shift every later reference.
base::Result<void, std::string> import_model(LoadContext& ctx, const Model& m) {
    Gltf doc;

    for (std::size_t i = 0; i < m.textures.size(); ++i) {
        auto image = image_of(m, m.textures[i], i);
        if (!image) return err(image.error());
        doc.textures.push_back(ctx.add_labelled(texture_label(i), std::move(image.value())));
    }

    for (std::size_t i = 0; i < m.materials.size(); ++i)
        doc.materials.push_back(
            ctx.add_labelled(material_label(i), material_of(m.materials[i], doc.textures)));

    // Kept by mesh index for the scenes below, because the GltfMesh itself is moved away. A mesh
    // whose primitives were all skipped still takes an empty entry.
    std::vector<std::vector<GltfPrimitive>> mesh_primitives;
    for (std::size_t i = 0; i < m.meshes.size(); ++i) {
        GltfMesh gm;
        gm.name = m.meshes[i].name;
        gm.index = static_cast<std::uint32_t>(i);
        for (std::size_t k = 0; k < m.meshes[i].primitives.size(); ++k) {
            const tinygltf::Primitive& p = m.meshes[i].primitives[k];
            // A mode of -1 means that none was set and counts as triangles. A skipped primitive
            // leaves no gap in gm.primitives: if primitive 0 is skipped, primitive 1 keeps its
            // label number but comes first in the list.
            if (p.mode != -1 && p.mode != TINYGLTF_MODE_TRIANGLES) {
                spdlog::warn("asset '{}': mesh {} primitive {} is not a triangle list; skipped", ctx.file(),
                             i, k);
                continue;
            }
            GltfPrimitive gp;
            auto mesh = mesh_of(m, p);
            if (!mesh) return err(mesh.error());
            gp.mesh = ctx.add_labelled(primitive_label(i, k), std::move(mesh.value()));
            // A negative index means no material and leaves both fields empty, while an index past
            // the end fails the import.
            if (p.material >= 0) {
                if (static_cast<std::size_t>(p.material) >= doc.materials.size())
                    return err(fmt::format("mesh {} primitive {}: no material {}", i, k, p.material));
                gp.material = doc.materials[p.material];
                gp.material_index = static_cast<std::uint32_t>(p.material);
            }
            gm.primitives.push_back(std::move(gp));
        }
        mesh_primitives.push_back(gm.primitives);
        doc.meshes.push_back(ctx.add_labelled(mesh_label(i), std::move(gm)));
    }

    const std::size_t node_count = m.nodes.size();
    std::vector<int> parent(node_count, -1);
    for (std::size_t i = 0; i < node_count; ++i)
        for (int c : m.nodes[i].children) {
            if (c < 0 || static_cast<std::size_t>(c) >= node_count)
                return err(fmt::format("node {}: no child node {}", i, c));
            // Also catches a child that the same parent lists twice, since parent[c] is already
            // set the second time.
            if (parent[c] != -1 || static_cast<std::size_t>(c) == i)
                return err(fmt::format("node {} has more than one parent", c));
            parent[c] = static_cast<int>(i);
        }
    // With one parent each, a node that never reaches a root sits on a cycle.
    for (std::size_t i = 0; i < node_count; ++i) {
        // Without a cycle the walk up takes at most node_count - 1 steps, so exceeding node_count
        // proves a loop. Nodes on a loop would never enter `order` below and would keep empty
        // handles.
        std::size_t steps = 0;
        for (int at = static_cast<int>(i); parent[at] != -1; at = parent[at])
            if (++steps > node_count) return err(fmt::format("node {} lies on a cycle", i));
    }

    // The scenes need these matrices after each Skin has been moved away; indexed like the
    // document's skins.
    std::vector<std::vector<glm::mat4>> skin_matrices;
    for (std::size_t i = 0; i < m.skins.size(); ++i) {
        const tinygltf::Skin& s = m.skins[i];
        Skin skin;
        skin.name = s.name;
        for (int j : s.joints) {
            if (j < 0 || static_cast<std::size_t>(j) >= node_count)
                return err(fmt::format("skin {}: no joint node {}", i, j));
            skin.joints.push_back(static_cast<std::uint32_t>(j));
        }
        if (s.inverseBindMatrices >= 0) {
            const auto view = view_of(m, s.inverseBindMatrices, "inverseBindMatrices");
            if (!view) return err(view.error());
            const AccessorView& v = view.value();
            // More matrices than joints are accepted, and the surplus is not read.
            if (v.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT || v.components != 16 ||
                v.count < skin.joints.size())
                return err(fmt::format("skin {}: inverse bind matrices are not {} float matrices", i,
                                       skin.joints.size()));
            for (std::size_t k = 0; k < skin.joints.size(); ++k) {
                glm::mat4 mat;
                // Columns first again: e = 13 goes to mat[3][1], the y of the translation column.
                for (int e = 0; e < 16; ++e)
                    mat[e / 4][e % 4] = component(v.data + k * v.stride + e * 4, v.component_type, false);
                skin.inverse_bind_matrices.push_back(mat);
            }
        } else {
            // A skin without matrices gets the identity for each joint, as glTF defines.
            skin.inverse_bind_matrices.assign(skin.joints.size(), glm::mat4(1.0f));
        }
        skin_matrices.push_back(skin.inverse_bind_matrices);
        doc.skins.push_back(ctx.add_labelled(skin_label(i), std::move(skin)));
    }

    // Nodes hold handles of their children, so children are made first.
    std::vector<Handle<GltfNode>> nodes(node_count);
    // Lists parents before children, and the loop after it runs backwards. With node 0 holding 1
    // and 2, and 2 holding 3, the order is 0, 1, 2, 3 and nodes are made as 3, 2, 1, 0.
    std::vector<std::size_t> order;
    order.reserve(node_count);
    for (std::size_t i = 0; i < node_count; ++i)
        if (parent[i] == -1) order.push_back(i);
    // The vector grows while it is walked, hence the index and the size read anew on each pass. It
    // ends because each node has at most one parent and so is added once.
    for (std::size_t k = 0; k < order.size(); ++k)
        for (int c : m.nodes[order[k]].children)
            order.push_back(static_cast<std::size_t>(c));
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const tinygltf::Node& n = m.nodes[*it];
        GltfNode node;
        node.name = n.name;
        node.index = static_cast<std::uint32_t>(*it);
        node.transform = node_transform(n);
        for (int c : n.children)
            node.children.push_back(nodes[c]);
        // These range checks reach each node of the document, so the scene loops below use the
        // mesh and skin indices without checking again.
        if (n.mesh >= 0) {
            if (static_cast<std::size_t>(n.mesh) >= doc.meshes.size())
                return err(fmt::format("node {}: no mesh {}", *it, n.mesh));
            node.mesh = doc.meshes[n.mesh];
        }
        if (n.skin >= 0) {
            if (static_cast<std::size_t>(n.skin) >= doc.skins.size())
                return err(fmt::format("node {}: no skin {}", *it, n.skin));
            node.skin = doc.skins[n.skin];
        }
        nodes[*it] = ctx.add_labelled(node_label(*it), std::move(node));
    }
    doc.nodes = nodes;
    // Names may repeat in a file; the last node with a name keeps the entry.
    for (std::size_t i = 0; i < node_count; ++i)
        if (!m.nodes[i].name.empty()) doc.named_nodes.insert_or_assign(m.nodes[i].name, nodes[i]);

    for (std::size_t i = 0; i < m.animations.size(); ++i) {
        auto clip = clip_of(m, m.animations[i], i);
        if (!clip) return err(clip.error());
        auto h = ctx.add_labelled(animation_label(i), std::move(clip.value()));
        // Must come before the move below, which empties h. A repeated name again goes to the last
        // clip.
        if (!m.animations[i].name.empty()) doc.named_animations.insert_or_assign(m.animations[i].name, h);
        doc.animations.push_back(std::move(h));
    }

    for (std::size_t i = 0; i < m.scenes.size(); ++i) {
        Scene scene;
        // Depends on the file, not on the scene: one animation marks all its scenes, even a scene
        // whose nodes no clip drives. add_players reads this flag.
        scene.animated = !m.animations.empty();
        std::vector<int> slot(node_count, -1);  // document node -> scene node
        // Depth-first, parents before children, so spawning can walk the list in order.
        std::vector<std::pair<int, int>> stack;  // (document node, scene parent)
        const auto& roots = m.scenes[i].nodes;
        // Pushed in reverse so that they come off in file order: roots 4 and 7 go on as 7, 4 and 4
        // is popped first. Children are pushed the same way.
        for (auto r = roots.rbegin(); r != roots.rend(); ++r) {
            if (*r < 0 || static_cast<std::size_t>(*r) >= node_count)
                return err(fmt::format("scene {}: no node {}", i, *r));
            stack.emplace_back(*r, -1);
        }
        while (!stack.empty()) {
            auto [d, sp] = stack.back();
            stack.pop_back();
            if (slot[d] != -1) continue;  // listed twice as a root
            const tinygltf::Node& n = m.nodes[d];
            auto si = static_cast<std::uint32_t>(scene.nodes.size());
            slot[d] = static_cast<int>(si);
            SceneNode sn;
            sn.name = n.name;
            sn.document_index = static_cast<std::uint32_t>(d);
            sn.transform = node_transform(n);
            if (n.mesh >= 0) sn.primitives = mesh_primitives[n.mesh];
            scene.nodes.push_back(std::move(sn));
            // A parent is appended to scene.nodes before its children go on the stack, so sp
            // already names an existing entry.
            if (sp >= 0)
                scene.nodes[sp].children.push_back(si);
            else
                scene.roots.push_back(si);
            const auto& ch = n.children;
            for (auto c = ch.rbegin(); c != ch.rend(); ++c)
                stack.emplace_back(*c, static_cast<int>(si));
        }
        // One entry per document skin: -1 is not looked at yet, -2 is rejected, and other values
        // index scene.skins. Nodes with the same skin therefore share one SceneSkin, and a
        // rejected skin is reported once per scene.
        std::vector<int> scene_skin(m.skins.size(), -1);
        for (SceneNode& sn : scene.nodes) {
            int sk = m.nodes[sn.document_index].skin;
            if (sk < 0) continue;
            if (scene_skin[sk] == -1) {
                SceneSkin ss;
                bool complete = true;
                // Joints keep the skin's order, because vertices and inverse bind matrices refer
                // to them by position. Leaving out a single joint would shift those after it, so
                // one joint outside the scene gives up the whole skin.
                for (int j : m.skins[sk].joints) {
                    if (slot[j] == -1)
                        complete = false;
                    else
                        ss.joints.push_back(static_cast<std::uint32_t>(slot[j]));
                }
                if (!complete) {
                    spdlog::warn(
                        "asset '{}': scene {}: skin {} has joints outside the scene; drawn unskinned",
                        ctx.file(), i, sk);
                    scene_skin[sk] = -2;
                    continue;
                }
                ss.inverse_bind_matrices = skin_matrices[sk];
                scene_skin[sk] = static_cast<int>(scene.skins.size());
                scene.skins.push_back(std::move(ss));
            }
            if (scene_skin[sk] >= 0) sn.skin = static_cast<std::uint32_t>(scene_skin[sk]);
        }
        doc.scenes.push_back(ctx.add_labelled(scene_label(i), std::move(scene)));
    }
    // The document goes last, when its handle lists are complete, and is moved from here.
    ctx.add_labelled("", std::move(doc));
    return {};
}

}  // namespace

// Parses the bytes as GLB when `binary` is set and as JSON text otherwise; base_dir is where files
// named by relative paths are looked up.
std::string import_gltf(LoadContext& ctx, std::span<const std::uint8_t> bytes, bool binary,
                        const std::filesystem::path& base_dir) {
    // tinygltf takes the length as an unsigned int, and the casts below would silently cut a
    // larger one.
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) return "file too large";
    tinygltf::TinyGLTF loader;
    Model model;
    std::string err, warn;
    bool ok =
        binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(),
                                             static_cast<unsigned int>(bytes.size()), base_dir.string())
               : loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<unsigned int>(bytes.size()), base_dir.string());
    if (!ok) return fmt::format("not a valid glTF file: {}", err.empty() ? "parse error" : err);
    // Parser warnings are logged and do not stop the import.
    if (!warn.empty()) spdlog::warn("asset '{}': {}", ctx.file(), warn);
    // The model stays alive through this call, which the views into its buffers rely on.
    if (auto imported = import_model(ctx, model); !imported) return imported.error();
    return {};
}

}  // namespace engine::assets
