#include "engine/render/pipelines.hpp"

#include "engine/render/shader_compiler.hpp"

#include <spdlog/spdlog.h>

#include <cstddef>

namespace engine::render {

namespace {

const char* standard_vertex_glsl = R"(#version 450
layout(set = 0, binding = 0) uniform View {
    mat4 view_proj;
    vec4 camera_pos;
    vec4 ambient;
    vec4 sun_dir;
    vec4 sun_color;
    vec4 params;
} view;
layout(push_constant) uniform Draw {
    mat4 model;
    mat4 normal_matrix;
} draw;
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in vec4 in_color;
layout(location = 0) out vec3 out_world;
layout(location = 1) out vec3 out_normal;
layout(location = 2) out vec2 out_uv;
layout(location = 3) out vec4 out_color;
void main() {
    vec4 world = draw.model * vec4(in_position, 1.0);
    out_world = world.xyz;
    out_normal = mat3(draw.normal_matrix) * in_normal;
    out_uv = in_uv;
    out_color = in_color;
    gl_Position = view.view_proj * world;
}
)";

// Lit: GGX specular with Lambert diffuse under one directional light and an ambient term,
// scaled by the camera's exposure and tone mapped. Unlit: the material's colour as it is.
const char* standard_fragment_glsl = R"(#version 450
layout(set = 0, binding = 0) uniform View {
    mat4 view_proj;
    vec4 camera_pos;
    vec4 ambient;
    vec4 sun_dir;
    vec4 sun_color;
    vec4 params;
} view;
layout(set = 1, binding = 0) uniform Material {
    vec4 base_color;
    vec4 emissive;
    vec4 params;
} material;
layout(set = 1, binding = 1) uniform sampler2D base_texture;
layout(location = 0) in vec3 in_world;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in vec4 in_color;
layout(location = 0) out vec4 out_color;

const float PI = 3.14159265359;

vec3 aces_fitted(vec3 x) {
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

void main() {
    uint flags = uint(material.params.w);
    vec4 base = material.base_color * in_color * texture(base_texture, in_uv);
    float alpha = (flags & 2u) != 0u ? base.a : 1.0;
    if ((flags & 1u) != 0u) {
        out_color = vec4(base.rgb, alpha);
        return;
    }
    vec3 n = normalize(in_normal);
    if (!gl_FrontFacing) n = -n;
    vec3 v = normalize(view.camera_pos.xyz - in_world);
    float metallic = clamp(material.params.y, 0.0, 1.0);
    float roughness = clamp(material.params.x * material.params.x, 0.0081, 1.0);
    float reflectance = material.params.z;
    vec3 diffuse_color = base.rgb * (1.0 - metallic);
    vec3 f0 = mix(vec3(0.16 * reflectance * reflectance), base.rgb, metallic);
    float nv = max(dot(n, v), 1e-4);

    vec3 light = vec3(0.0);
    if (view.sun_dir.w > 0.5) {
        vec3 l = normalize(-view.sun_dir.xyz);
        vec3 h = normalize(l + v);
        float nl = clamp(dot(n, l), 0.0, 1.0);
        float nh = clamp(dot(n, h), 0.0, 1.0);
        float lh = clamp(dot(l, h), 0.0, 1.0);
        float a2 = roughness * roughness;
        float d = a2 / (PI * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0));
        float vis = 0.5 / (nl * sqrt(nv * nv * (1.0 - a2) + a2) + nv * sqrt(nl * nl * (1.0 - a2) + a2) + 1e-5);
        vec3 f = f0 + (1.0 - f0) * pow(1.0 - lh, 5.0);
        light += (diffuse_color / PI + d * vis * f) * view.sun_color.rgb * nl;
    }
    // Environment specular approximated from roughness and view angle (Karis).
    vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    light += (diffuse_color + f0 * ab.x + ab.y) * view.ambient.rgb;

    vec3 color = light * view.params.x + material.emissive.rgb;
    out_color = vec4(aces_fitted(color), alpha);
}
)";

VkShaderModule make_module(VkDevice device, const std::vector<uint32_t>& code) {
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = code.size() * 4;
    ci.pCode = code.data();
    VkShaderModule m = VK_NULL_HANDLE;
    vkCreateShaderModule(device, &ci, nullptr, &m);
    return m;
}

}  // namespace

Result<bool> create_pipelines(VkDevice device, Pipelines& p) {
    p.device = device;
    auto vs = compile_glsl(standard_vertex_glsl, ShaderStage::Vertex, "standard.vert");
    if (!vs) return Result<bool>::error(vs.error_text());
    auto fs = compile_glsl(standard_fragment_glsl, ShaderStage::Fragment, "standard.frag");
    if (!fs) return Result<bool>::error(fs.error_text());
    p.vertex = make_module(device, vs.value());
    p.fragment = make_module(device, fs.value());

    VkDescriptorSetLayoutBinding view_binding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1,
                                              VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};
    VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    li.bindingCount = 1;
    li.pBindings = &view_binding;
    vkCreateDescriptorSetLayout(device, &li, nullptr, &p.view_layout);

    VkDescriptorSetLayoutBinding mat_bindings[2] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
    };
    li.bindingCount = 2;
    li.pBindings = mat_bindings;
    vkCreateDescriptorSetLayout(device, &li, nullptr, &p.material_layout);

    VkDescriptorSetLayout sets[2] = {p.view_layout, p.material_layout};
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 128};
    VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pli.setLayoutCount = 2;
    pli.pSetLayouts = sets;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &push;
    vkCreatePipelineLayout(device, &pli, nullptr, &p.layout);
    return true;
}

VkPipeline Pipelines::get(const PipelineKey& key) {
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    VkPipelineShaderStageCreateInfo stages[2] = {
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vertex, "main"},
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, fragment,
         "main"},
    };
    VkVertexInputBindingDescription binding{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attrs[4] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, position)},
        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, normal)},
        {2, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, uv)},
        {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(Vertex, color)},
    };
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &binding;
    vi.vertexAttributeDescriptionCount = 4;
    vi.pVertexAttributeDescriptions = attrs;
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = key.cull == CullMode::Back    ? VK_CULL_MODE_BACK_BIT
                  : key.cull == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                : VK_CULL_MODE_NONE;
    // Counter-clockwise seen from the front; the Y flip of the projection and the framebuffer's downward Y cancel.
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    ds.depthTestEnable = VK_TRUE;
    ds.depthWriteEnable = key.alpha == AlphaMode::Opaque ? VK_TRUE : VK_FALSE;
    ds.depthCompareOp = VK_COMPARE_OP_LESS;
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    if (key.alpha == AlphaMode::Blend) {
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.colorBlendOp = VK_BLEND_OP_ADD;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &blend;
    VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dy.dynamicStateCount = 2;
    dy.pDynamicStates = dyn;
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &key.color_format;
    rendering.depthAttachmentFormat = key.depth_format;

    VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    ci.pNext = &rendering;
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (VkResult r = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &ci, nullptr, &pipeline); r != VK_SUCCESS)
        spdlog::error("[render] pipeline creation failed ({})", vk_result_name(r));
    cache[key] = pipeline;
    return pipeline;
}

void destroy_pipelines(Pipelines& p) {
    if (!p.device) return;
    for (auto& [k, pl] : p.cache)
        if (pl) vkDestroyPipeline(p.device, pl, nullptr);
    vkDestroyPipelineLayout(p.device, p.layout, nullptr);
    vkDestroyDescriptorSetLayout(p.device, p.view_layout, nullptr);
    vkDestroyDescriptorSetLayout(p.device, p.material_layout, nullptr);
    vkDestroyShaderModule(p.device, p.vertex, nullptr);
    vkDestroyShaderModule(p.device, p.fragment, nullptr);
    p = {};
}

}  // namespace engine::render
