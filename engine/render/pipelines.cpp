/*
 * Turns GLSL text, held here in pieces and in shader files, into Vulkan shader modules and
 * pipelines, and keeps them until destroy_pipelines. create_pipelines has to run first, since it
 * stores the device and makes the layouts that later pipelines refer to. After that get() maps a
 * key to fixed-function state, a pair of modules and a set of specialization constants, and
 * remembers the pipeline under the key; shadow() does the same for the depth-only pass. Attribute
 * locations, binding numbers, constant ids and block layouts are written once in GLSL and again in
 * C++, so the two sides must change together.
 */
#include "engine/render/pipelines.hpp"

#include "engine/render/shader_compiler.hpp"
#include "engine/render/vk_objects.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstddef>

namespace engine::render {

namespace {

// Set 0, seen by every shader of the renderer and by shader files.
const char* view_glsl = R"(
#define MAX_POINT_LIGHTS 16
#define MAX_CASCADES 4
struct PointLightData {
    vec4 position_range;  // xyz: world position, w: range
    vec4 color_radius;    // rgb: linear colour times luminous intensity (cd), w: radius
};
layout(set = 0, binding = 0) uniform View {
    mat4 view_proj;
    vec4 camera_pos;
    vec4 camera_forward;
    vec4 ambient;
    vec4 sun_dir;
    vec4 sun_color;
    vec4 params;  // x: exposure, y: point lights, z: cascades, w: 1 with shadows
    vec4 shadow_bias;
    vec4 cascade_far;
    vec4 cascade_texel;
    mat4 cascade_matrix[MAX_CASCADES];
    PointLightData point_lights[MAX_POINT_LIGHTS];
} view;
layout(set = 0, binding = 1) readonly buffer Joints { mat4 joint_matrices[]; };
layout(set = 0, binding = 2) uniform sampler2DArrayShadow shadow_map;
)";

// Lighting shared by the standard fragment stage, extensions and material shaders: GGX specular with
// Lambert diffuse under the sun (with its shadow) and the point lights, plus an ambient term; the
// result is scaled by the camera's exposure and tone mapped by the caller.
const char* lighting_glsl = R"(
layout(constant_id = 2) const bool RECEIVE_SHADOWS = false;
layout(constant_id = 3) const bool HAS_SUN = true;
layout(constant_id = 4) const bool HAS_POINT_LIGHTS = true;
const float PI = 3.14159265359;

vec3 tonemap(vec3 x) {
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

// 1 where the sun reaches `world`, 0 in its shadow.
float sun_visibility(vec3 world, vec3 n) {
    if (!RECEIVE_SHADOWS || view.params.w < 0.5) return 1.0;
    float depth = dot(world - view.camera_pos.xyz, view.camera_forward.xyz);
    int count = int(view.params.z);
    if (depth > view.cascade_far[count - 1]) return 1.0;
    int c = 0;
    while (c < count - 1 && depth > view.cascade_far[c]) ++c;
    vec3 p = world + n * (view.shadow_bias.y * view.cascade_texel[c]) - view.sun_dir.xyz * view.shadow_bias.x;
    vec4 s = view.cascade_matrix[c] * vec4(p, 1.0);
    vec2 uv = s.xy * 0.5 + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || s.z > 1.0) return 1.0;
    return texture(shadow_map, vec4(uv, float(c), s.z));
}

vec3 brdf(vec3 n, vec3 v, vec3 l, float nv, vec3 diffuse_color, vec3 f0, float roughness) {
    vec3 h = normalize(l + v);
    float nl = clamp(dot(n, l), 0.0, 1.0);
    float nh = clamp(dot(n, h), 0.0, 1.0);
    float lh = clamp(dot(l, h), 0.0, 1.0);
    float a2 = roughness * roughness;
    float d = a2 / (PI * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0));
    float vis = 0.5 / (nl * sqrt(nv * nv * (1.0 - a2) + a2) + nv * sqrt(nl * nl * (1.0 - a2) + a2) + 1e-5);
    vec3 f = f0 + (1.0 - f0) * pow(1.0 - lh, 5.0);
    return (diffuse_color / PI + d * vis * f) * nl;
}

// Light leaving a surface towards the camera, before exposure.
vec3 pbr_light(vec3 base, vec3 n, vec3 world, float perceptual_roughness, float metallic_in, float reflectance) {
    vec3 v = normalize(view.camera_pos.xyz - world);
    float metallic = clamp(metallic_in, 0.0, 1.0);
    float roughness = clamp(perceptual_roughness * perceptual_roughness, 0.0081, 1.0);
    vec3 diffuse_color = base * (1.0 - metallic);
    vec3 f0 = mix(vec3(0.16 * reflectance * reflectance), base, metallic);
    float nv = max(dot(n, v), 1e-4);
    vec3 light = vec3(0.0);
    if (HAS_SUN && view.sun_dir.w > 0.5) {
        vec3 l = normalize(-view.sun_dir.xyz);
        light += brdf(n, v, l, nv, diffuse_color, f0, roughness) * view.sun_color.rgb * sun_visibility(world, n);
    }
    int points = HAS_POINT_LIGHTS ? int(view.params.y) : 0;
    for (int i = 0; i < points; ++i) {
        vec3 d = view.point_lights[i].position_range.xyz - world;
        float dist2 = max(dot(d, d), 1e-8);
        float range = view.point_lights[i].position_range.w;
        float f = dist2 / (range * range);
        float window = clamp(1.0 - f * f, 0.0, 1.0);
        float falloff = window * window / max(dist2, 1e-4);
        light += brdf(n, v, d * inversesqrt(dist2), nv, diffuse_color, f0, roughness) *
                 view.point_lights[i].color_radius.rgb * falloff;
    }
    // Environment specular approximated from roughness and view angle (Karis).
    vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    light += (diffuse_color + f0 * ab.x + ab.y) * view.ambient.rgb;
    return light;
}
)";

// Attributes and varyings a draw does not use are left out (HAS_UV, HAS_COLOR): the software driver
// fetches and interpolates every one that is declared.
const char* standard_vertex_glsl = R"(
#ifdef SKINNED
layout(push_constant) uniform Draw { uint joint_offset; } draw;
#else
layout(push_constant) uniform Draw { mat4 model; mat4 normal_matrix; } draw;
#endif
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
#ifdef SKINNED
layout(location = 4) in uvec4 in_joints;
layout(location = 5) in vec4 in_weights;
#endif
layout(location = 0) out vec3 out_world;
layout(location = 1) out vec3 out_normal;
#ifdef HAS_UV
layout(location = 2) in vec2 in_uv;
layout(location = 2) out vec2 out_uv;
#endif
#ifdef HAS_COLOR
layout(location = 3) in vec4 in_color;
layout(location = 3) out vec4 out_color;
#endif
void main() {
#ifdef SKINNED
    uint o = draw.joint_offset;
    mat4 skin = in_weights.x * joint_matrices[o + in_joints.x] + in_weights.y * joint_matrices[o + in_joints.y] +
                in_weights.z * joint_matrices[o + in_joints.z] + in_weights.w * joint_matrices[o + in_joints.w];
    vec4 world = skin * vec4(in_position, 1.0);
    out_normal = mat3(skin) * in_normal;
#else
    vec4 world = draw.model * vec4(in_position, 1.0);
    out_normal = mat3(draw.normal_matrix) * in_normal;
#endif
    out_world = world.xyz;
#ifdef HAS_UV
    out_uv = in_uv;
#endif
#ifdef HAS_COLOR
    out_color = in_color;
#endif
    gl_Position = view.view_proj * world;
}
)";

// The light's matrix is pushed with the draw instead of read from the view block, so one bound
// view set can serve several light matrices. Skinning repeats the sum of the standard vertex
// stage; if the two differ, a mesh and its shadow take different poses. The skinned push block has
// no model matrix because the joint matrices already lead to world space.
const char* shadow_vertex_glsl = R"(
#ifdef SKINNED
layout(push_constant) uniform Draw { mat4 light_view_proj; uint joint_offset; } draw;
layout(location = 4) in uvec4 in_joints;
layout(location = 5) in vec4 in_weights;
#else
layout(push_constant) uniform Draw { mat4 light_view_proj; mat4 model; } draw;
#endif
layout(location = 0) in vec3 in_position;
void main() {
#ifdef SKINNED
    uint o = draw.joint_offset;
    mat4 skin = in_weights.x * joint_matrices[o + in_joints.x] + in_weights.y * joint_matrices[o + in_joints.y] +
                in_weights.z * joint_matrices[o + in_joints.z] + in_weights.w * joint_matrices[o + in_joints.w];
    gl_Position = draw.light_view_proj * (skin * vec4(in_position, 1.0));
#else
    gl_Position = draw.light_view_proj * (draw.model * vec4(in_position, 1.0));
#endif
}
)";

// Everything of the standard fragment stage but main(): extensions are compiled after it.
const char* standard_fragment_decls_glsl = R"(
layout(set = 1, binding = 0) uniform Material {
    vec4 base_color;
    vec4 emissive;
    vec4 params;  // perceptual roughness, metallic, reflectance, flags (1 unlit, 2 blend)
} material;
layout(set = 1, binding = 1) uniform sampler2D base_texture;
layout(location = 0) in vec3 in_world;
layout(location = 1) in vec3 in_normal;
#ifdef HAS_UV
layout(location = 2) in vec2 in_uv;
#endif
#ifdef HAS_COLOR
layout(location = 3) in vec4 in_color;
#endif
layout(location = 0) out vec4 out_color;
)";

// Leaves out the inputs whose macro is not defined, so a variant without HAS_UV never samples the
// texture and one without HAS_COLOR uses the material colour alone. The normal is turned round on
// back faces so that a mesh drawn without culling is lit from the side being seen.
const char* standard_fragment_helpers_glsl = R"(
vec4 standard_base_color() {
    vec4 base = material.base_color;
#ifdef HAS_COLOR
    base *= in_color;
#endif
#ifdef HAS_UV
    base *= texture(base_texture, in_uv);
#endif
    return base;
}
vec3 standard_normal() {
    vec3 n = normalize(in_normal);
    return gl_FrontFacing ? n : -n;
}
)";

// UNLIT returns before exposure, emission and tone mapping, so the colour goes out unchanged. In
// the lit path emission is added after the exposure scale, which keeps its strength independent of
// the camera's exposure. Without BLEND alpha is written as 1: a base alpha of 0.3 has no effect on
// an opaque material.
const char* standard_fragment_main_glsl = R"(
layout(constant_id = 5) const bool UNLIT = false;
layout(constant_id = 6) const bool BLEND = false;
void main() {
    vec4 base = standard_base_color();
    float alpha = BLEND ? base.a : 1.0;
    if (UNLIT) {
        out_color = vec4(base.rgb, alpha);
        return;
    }
    vec3 light = pbr_light(base.rgb, standard_normal(), in_world, material.params.x, material.params.y,
                           material.params.z);
    out_color = vec4(tonemap(light * view.params.x + material.emissive.rgb), alpha);
}
)";

// Inputs and push block for the vertex half of a material shader. All four attributes are declared
// without macros, so the pipeline has to supply uv and colour as well; get() sees to that by
// setting both for this kind. There are no joint inputs, which is why get() also clears the
// skinned flag.
const char* material_vertex_prelude_glsl = R"(
layout(push_constant) uniform Draw { mat4 model; mat4 normal_matrix; } draw;
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in vec4 in_color;
)";

// Has to be the head of any source it is joined to, because GLSL accepts nothing but comments and
// white space before #version. With uv alone set, the result is the version line followed by
// HAS_UV, and the blocks under the other macros drop out.
std::string variant_defines(bool skinned, bool uv, bool color) {
    return std::string("#version 450\n") + (skinned ? "#define SKINNED\n" : "") +
           (uv ? "#define HAS_UV\n" : "") + (color ? "#define HAS_COLOR\n" : "");
}

// Extensions see every input of the standard fragment stage.
std::string fragment_prelude(bool uv = true, bool color = true) {
    // The order matters, since GLSL needs names declared before use: the lighting functions read
    // the view block, and the helpers read the material block and the inputs. main() is left out
    // so that the caller can append one.
    return variant_defines(false, uv, color) + view_glsl + standard_fragment_decls_glsl + lighting_glsl +
           standard_fragment_helpers_glsl;
}

// Goes from GLSL to SPIR-V to a device module, passing on the compiler's error text if the first
// step fails. The name only labels the source for messages. The caller owns the module that comes
// back.
Result<VkShaderModule> compile_module(VkDevice device, const std::string& source, ShaderStage stage,
                                      std::string_view name) {
    auto code = compile_glsl(source, stage, name);
    if (!code) return base::err(code.error());
    return create_shader_module(device, code.value());
}

// Every layout takes the largest push block the device must support (128 bytes) in the given stages.
VkPipelineLayout make_pipeline_layout(VkDevice device, const VkDescriptorSetLayout* sets, uint32_t n,
                                      VkShaderStageFlags push_stages) {
    // The static and the shadow push blocks fill this range exactly, with two mat4 of 64 bytes
    // each. A further member in either would not fit and would have to go into a buffer.
    return create_pipeline_layout(device, sets, n, {push_stages, 0, 128});
}

// What build_pipeline needs to know, with defaults that suit an opaque, unskinned draw with both
// optional attributes. Callers set just what differs, so a changed default reaches get() and
// shadow() alike.
struct PipelineState {
    // Holds pointers to specialization data owned by the caller, which must stay alive until
    // build_pipeline has returned.
    VkPipelineShaderStageCreateInfo stages[2];
    uint32_t stage_count = 2;
    bool skinned = false;
    bool uv = true, color = true;
    bool depth_only = false;
    AlphaMode alpha = AlphaMode::Opaque;
    CullMode cull = CullMode::Back;
    // Stays undefined for the shadow pass, which has no colour attachment.
    VkFormat color_format = VK_FORMAT_UNDEFINED;
    VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};

// Returns a null handle after logging when the driver refuses the pipeline, so callers have to be
// ready for null. The arrays described below live on this stack frame, which is enough because
// Vulkan reads them during creation and keeps no pointer to them.
VkPipeline build_pipeline(VkDevice device, const PipelineState& st) {
    VkVertexInputBindingDescription bindings[2] = {{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX},
                                                   {1, sizeof(SkinVertex), VK_VERTEX_INPUT_RATE_VERTEX}};
    // The first number is the location in the shaders and the second the vertex buffer binding.
    // offsetof ties the offsets to the C++ structs, so members may move, but the formats must
    // still match their types.
    VkVertexInputAttributeDescription attrs[6] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, position)},
        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, normal)},
        {2, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, uv)},
        {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(Vertex, color)},
        {4, 1, VK_FORMAT_R16G16B16A16_UINT, offsetof(SkinVertex, joints)},
        {5, 1, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(SkinVertex, weights)},
    };
    // Only what the shaders read: the depth-only pass reads positions (and skin) alone.
    VkVertexInputAttributeDescription used[6];
    // Packs the chosen attributes without gaps. A textured draw with no vertex colours and no skin
    // gets locations 0, 1 and 2, so n ends at 3; a skinned shadow draw gets 0, 4 and 5 and also
    // ends at 3.
    uint32_t n = 0;
    used[n++] = attrs[0];
    if (!st.depth_only) used[n++] = attrs[1];
    if (!st.depth_only && st.uv) used[n++] = attrs[2];
    if (!st.depth_only && st.color) used[n++] = attrs[3];
    if (st.skinned) {
        used[n++] = attrs[4];
        used[n++] = attrs[5];
    }
    GraphicsPipelineDesc d;
    d.stages = st.stages;
    d.stage_count = st.stage_count;
    d.vertex_bindings = bindings;
    // The skin stream is announced only for skinned draws, so other draws need no second vertex
    // buffer bound. The stride of binding 0 stays that of the full vertex even if just the
    // position is read.
    d.vertex_binding_count = st.skinned ? 2 : 1;
    d.vertex_attributes = used;
    d.vertex_attribute_count = n;
    // Counter-clockwise seen from the front; the Y flip of the projection and the framebuffer's downward Y
    // cancel.
    d.cull = st.cull == CullMode::Back    ? VK_CULL_MODE_BACK_BIT
             : st.cull == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                          : VK_CULL_MODE_NONE;
    d.depth_test = true;
    // Surfaces that are not opaque are tested against depth but leave it untouched, so they do not
    // hide what is drawn behind them later. The shadow pass relies on the Opaque default here:
    // without depth writes its map would stay empty.
    d.depth_write = st.alpha == AlphaMode::Opaque;
    // The shadow pass also accepts equal depth, while colour passes keep the first of two surfaces
    // at the same depth.
    d.depth_compare = st.depth_only ? VK_COMPARE_OP_LESS_OR_EQUAL : VK_COMPARE_OP_LESS;
    d.alpha_blend = st.alpha == AlphaMode::Blend;
    d.color_attachment = !st.depth_only;
    d.color_format = st.color_format;
    d.depth_format = st.depth_format;
    d.layout = st.layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (VkResult r = create_graphics_pipeline(device, d, &pipeline); r != VK_SUCCESS)
        spdlog::error("[render] pipeline creation failed ({})", vk_result_name(r));
    return pipeline;
}

}  // namespace

// The source has to contain main() and can call the helpers and lighting functions placed before
// it. No vertex module is made; get() pairs the result with the standard vertex stage. The caller
// takes ownership of the fragment module.
Result<ShaderModules> compile_fragment_extension(VkDevice device, std::string_view name,
                                                 std::string_view source) {
    std::string full = fragment_prelude() + "#line 1\n" + std::string(source);
    auto fs = compile_module(device, full, ShaderStage::Fragment, name);
    if (!fs) return base::err(fs.error());
    return ShaderModules{VK_NULL_HANDLE, fs.value()};
}

// Compiles the same text twice, with VERTEX and then FRAGMENT defined, so a file can hold two
// main() functions. A failure in the vertex half returns at once and the fragment half is then not
// compiled. On success the caller owns both modules.
Result<ShaderModules> compile_material_shader(VkDevice device, std::string_view name,
                                              std::string_view source) {
    std::string vs_src = std::string("#version 450\n#define VERTEX\n") + view_glsl +
                         material_vertex_prelude_glsl + "#line 1\n" + std::string(source);
    // The fragment half gets the view and the lighting but none of the standard material
    // declarations, which leaves set 1 and the varyings for the file itself to declare.
    std::string fs_src = std::string("#version 450\n#define FRAGMENT\n") + view_glsl + lighting_glsl +
                         "#line 1\n" + std::string(source);
    auto vs = compile_module(device, vs_src, ShaderStage::Vertex, name);
    if (!vs) return base::err(vs.error());
    auto fs = compile_module(device, fs_src, ShaderStage::Fragment, name);
    if (!fs) {
        // The vertex module has no owner yet, so it would leak if the fragment error were returned
        // straight away.
        vkDestroyShaderModule(device, vs.value(), nullptr);
        return base::err(fs.error());
    }
    return ShaderModules{vs.value(), fs.value()};
}

Result<bool> create_pipelines(VkDevice device, Pipelines& p) {
    // Needed before the first compile below, since the module methods take the device from this
    // struct.
    p.device = device;
    // The variant most meshes use is compiled now, so that shader errors show at start-up.
    if (!p.vertex_module(false, false, false) || !p.fragment_module(false, false))
        return base::err("the standard shaders do not compile");

    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // The view block has a dynamic offset so that one set can serve several views, each giving its
    // own offset when it binds. The stage flags follow the shaders: joints are read in the vertex
    // stage and the shadow map in the fragment stage.
    VkDescriptorSetLayoutBinding view_bindings[3] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, vf},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT},
        {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
    };
    p.view_layout = create_set_layout(device, view_bindings, 3);
    VkDescriptorSetLayoutBinding mat_bindings[2] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
    };
    p.material_layout = create_set_layout(device, mat_bindings, 2);
    // Makes a layout for each combination of the two bits, so layout_for() can index the array
    // with the key's bits directly. Value 0 gives an empty set 1 and value 3 gives bindings 0, 1
    // and 2.
    for (uint32_t bits = 0; bits < 4; ++bits) {
        VkDescriptorSetLayoutBinding b[3];
        uint32_t n = 0;
        if (bits & kCustomBindingTexture) {
            b[n++] = {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, vf};
            b[n++] = {1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, vf};
        }
        // The uniform block keeps number 2 even without a texture, so a shader's binding numbers
        // do not depend on what else it uses. With bits equal to 2 the set holds binding 2 alone
        // and n is 1.
        if (bits & kCustomBindingUniform) b[n++] = {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, vf};
        p.custom_layouts[bits] = create_set_layout(device, b, n);
        VkDescriptorSetLayout sets[2] = {p.view_layout, p.custom_layouts[bits]};
        p.custom_pipeline_layouts[bits] = make_pipeline_layout(device, sets, 2, VK_SHADER_STAGE_VERTEX_BIT);
    }
    VkDescriptorSetLayout sets[2] = {p.view_layout, p.material_layout};
    p.layout = make_pipeline_layout(device, sets, 2, VK_SHADER_STAGE_VERTEX_BIT);
    // Takes just the first of the two sets, so no material has to be bound for shadows. The view
    // set is still needed for the joint matrices in its binding 1.
    p.shadow_layout = make_pipeline_layout(device, sets, 1, VK_SHADER_STAGE_VERTEX_BIT);
    return true;
}

// Returns the pipeline for a key, building it on first use. The whole key takes part in the
// comparison, so keys that differ in a field a kind ignores still get entries of their own. The
// result is null if a module is missing or creation failed, and the caller must not bind that.
VkPipeline Pipelines::get(const PipelineKey& key) {
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    PipelineState st;
    // The vertex stage of a material shader has no joint inputs, so the flag is dropped here and
    // the skin attributes are left out with it.
    st.skinned = key.skinned && key.kind != MaterialKind::Custom;
    st.alpha = key.alpha;
    st.cull = key.cull;
    st.color_format = key.color_format;
    st.depth_format = key.depth_format;
    st.layout = layout_for(key);
    // Shader files see every vertex input.
    bool full = key.kind != MaterialKind::Standard;
    // The vertex attributes and the shader variant both follow these two flags. Deriving them once
    // keeps the pipeline from lacking an input that the shader declares.
    st.uv = full || key.textured;
    st.color = full || key.vertex_colors;
    VkShaderModule vs, fs;
    if (key.kind == MaterialKind::Standard) {
        vs = vertex_module(st.skinned, st.uv, st.color);
        fs = fragment_module(st.uv, st.color);
    } else {
        auto it = shaders.find(key.shader);
        // Leaves before anything is cached, so the same key works once a shader has been entered
        // under that id.
        if (it == shaders.end()) return VK_NULL_HANDLE;
        // An extension was compiled with both optional inputs, so the standard vertex stage is
        // asked for the variant that writes both, whatever the key says about textures or colours.
        vs = key.kind == MaterialKind::Custom ? it->second.vertex : vertex_module(st.skinned, true, true);
        fs = it->second.fragment;
    }
    if (!vs || !fs) return VK_NULL_HANDLE;
    // The order has to match the entries on the next line. A VkBool32 takes 4 bytes, as a
    // specialization constant of type bool requires, where a C++ bool would not fit the offsets.
    VkBool32 values[5] = {key.shadows, key.sun, key.point_lights, key.unlit, key.alpha == AlphaMode::Blend};
    // Constant id, byte offset and size. Ids 2 to 6 belong to RECEIVE_SHADOWS, HAS_SUN,
    // HAS_POINT_LIGHTS, UNLIT and BLEND, so point lights (id 4) are read at byte 8, the third
    // value.
    VkSpecializationMapEntry entries[5] = {{2, 0, 4}, {3, 4, 4}, {4, 8, 4}, {5, 12, 4}, {6, 16, 4}};
    VkSpecializationInfo spec{5, entries, sizeof values, values};
    // Both stages share one table. Vulkan ignores entries whose id a module does not declare, so
    // the vertex stage and extensions without UNLIT or BLEND need no table of their own.
    st.stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                    nullptr,
                    0,
                    VK_SHADER_STAGE_VERTEX_BIT,
                    vs,
                    "main",
                    &spec};
    st.stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                    nullptr,
                    0,
                    VK_SHADER_STAGE_FRAGMENT_BIT,
                    fs,
                    "main",
                    &spec};
    VkPipeline pipeline = build_pipeline(device, st);
    // Also stores a null result, so a pipeline that failed is neither built nor logged again each
    // time a draw asks for it.
    cache[key] = pipeline;
    return pipeline;
}

// Packs the three switches into a map key: skinned and coloured without uv is 1 + 4 = 5. Matching
// uv and colour flags have to go to fragment_module(), because the outputs written here are the
// inputs declared there.
VkShaderModule Pipelines::vertex_module(bool skinned, bool uv, bool color) {
    uint32_t bits = (skinned ? 1u : 0u) | (uv ? 2u : 0u) | (color ? 4u : 0u);
    // A stored null counts as found, so a variant that did not compile is reported once and then
    // answered with null.
    if (auto it = vertex_variants.find(bits); it != vertex_variants.end()) return it->second;
    auto m = compile_module(device, variant_defines(skinned, uv, color) + view_glsl + standard_vertex_glsl,
                            ShaderStage::Vertex, "standard.vert");
    if (!m) spdlog::error("[render] {}", m.error());
    return vertex_variants[bits] = m ? m.value() : VK_NULL_HANDLE;
}

// The bits differ from those of the vertex variants: there is no skinned bit, since skinning ends
// in the vertex stage, so uv is 1 and colour is 2.
VkShaderModule Pipelines::fragment_module(bool uv, bool color) {
    uint32_t bits = (uv ? 1u : 0u) | (color ? 2u : 0u);
    if (auto it = fragment_variants.find(bits); it != fragment_variants.end()) return it->second;
    auto m = compile_module(device, fragment_prelude(uv, color) + standard_fragment_main_glsl,
                            ShaderStage::Fragment, "standard.frag");
    if (!m) spdlog::error("[render] {}", m.error());
    return fragment_variants[bits] = m ? m.value() : VK_NULL_HANDLE;
}

// Compiled without uv and colour because depth needs positions alone. The reference into the array
// lets the last line fill the slot and return it together.
VkShaderModule Pipelines::shadow_module(bool skinned) {
    VkShaderModule& m = shadow_vertex[skinned ? 1 : 0];
    if (m) return m;
    auto made =
        compile_module(device, variant_defines(skinned, false, false) + view_glsl + shadow_vertex_glsl,
                       ShaderStage::Vertex, "shadow.vert");
    if (!made) spdlog::error("[render] {}", made.error());
    return m = made ? made.value() : VK_NULL_HANDLE;
}

// Needs shadow_layout, so create_pipelines must have finished. The colour format, depth format and
// alpha mode keep the defaults of PipelineState, which means the shadow map has to be a D32 image.
VkPipeline Pipelines::shadow(bool skinned) {
    VkPipeline& p = shadow_pipelines[skinned ? 1 : 0];
    if (p) return p;
    PipelineState st;
    // With the vertex stage alone, the rasterizer writes depth and no fragment shader runs.
    st.stage_count = 1;
    VkShaderModule vs = shadow_module(skinned);
    if (!vs) return VK_NULL_HANDLE;
    st.stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                    nullptr,
                    0,
                    VK_SHADER_STAGE_VERTEX_BIT,
                    vs,
                    "main"};
    st.skinned = skinned;
    st.depth_only = true;
    // Both faces: open meshes (planes, terrain) cast from either side.
    st.cull = CullMode::None;
    st.layout = shadow_layout;
    p = build_pipeline(device, st);
    return p;
}

// Frees all that the struct owns, the modules in shaders included. Vulkan requires that no
// submitted work still uses the pipelines, so the caller has to wait for the device first.
void destroy_pipelines(Pipelines& p) {
    // The device is set at the start of create_pipelines, so this covers a struct that was never
    // set up and a second call after the reset at the end.
    if (!p.device) return;
    for (auto& [k, pl] : p.cache)
        if (pl) vkDestroyPipeline(p.device, pl, nullptr);
    for (VkPipeline pl : p.shadow_pipelines)
        if (pl) vkDestroyPipeline(p.device, pl, nullptr);
    for (auto& [id, m] : p.shaders) {
        if (m.vertex) vkDestroyShaderModule(p.device, m.vertex, nullptr);
        if (m.fragment) vkDestroyShaderModule(p.device, m.fragment, nullptr);
    }
    // Destroying a null handle does nothing in Vulkan, so these calls also suit a set-up that
    // stopped before the layouts were made.
    vkDestroyPipelineLayout(p.device, p.layout, nullptr);
    vkDestroyPipelineLayout(p.device, p.shadow_layout, nullptr);
    for (int i = 0; i < 4; ++i) {
        vkDestroyPipelineLayout(p.device, p.custom_pipeline_layouts[i], nullptr);
        vkDestroyDescriptorSetLayout(p.device, p.custom_layouts[i], nullptr);
    }
    vkDestroyDescriptorSetLayout(p.device, p.view_layout, nullptr);
    vkDestroyDescriptorSetLayout(p.device, p.material_layout, nullptr);
    // Variants that failed to compile are stored as null and need no test here for the same
    // reason.
    for (auto& [k, m] : p.vertex_variants)
        vkDestroyShaderModule(p.device, m, nullptr);
    for (auto& [k, m] : p.fragment_variants)
        vkDestroyShaderModule(p.device, m, nullptr);
    for (VkShaderModule m : p.shadow_vertex)
        vkDestroyShaderModule(p.device, m, nullptr);
    // Clears the maps and handles so that nothing refers to destroyed objects and the struct can
    // be set up anew.
    p = {};
}

}  // namespace engine::render
