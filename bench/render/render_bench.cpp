// Renderer costs on the machine's device: CPU time to record draws, and whole frames at 1920x1080
// beside the thinnest Vulkan path that draws the same picture, and a lit, shadowed game-like scene.
#include "engine/render/memory.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/shader_compiler.hpp"
#include "engine/render/vk_objects.hpp"

#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

using namespace engine::render;

namespace {

// The single Renderer that the benchmarks share, made on the first call and kept until the program
// ends; a failed creation aborts, since nothing here can run without it. Because it outlives each
// benchmark, every benchmark has to give back the targets, meshes and materials it adds, or they
// would still be there while the next one is measured.
Renderer& renderer() {
    static std::unique_ptr<Renderer> r = [] {
        auto made = Renderer::create({});
        if (!made) std::abort();
        return std::move(made.value());
    }();
    return *r;
}

// A square grid in the XY plane of about `triangles` triangles, filling [-1, 1]^2.
MeshData grid(int triangles) {
    // Each of the n x n cells gives two triangles, so n is the root of half the count, rounded
    // down: 10,000 gives n = 70 and 9,800 triangles. The lower bound of 1 keeps the divisions by n
    // below valid for tiny counts.
    int n = std::max(1, int(std::sqrt(triangles / 2.0)));
    MeshData m;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            m.positions.push_back({-1.0f + 2.0f * x / n, -1.0f + 2.0f * y / n, 0.0f});
            m.normals.push_back({0, 0, 1});
            m.uvs.push_back({float(x) / n, float(y) / n});
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint32_t i = uint32_t(y * (n + 1) + x);
            // A row holds n + 1 vertices, so i + n + 2 is the corner diagonally opposite i. Both
            // triangles run counter-clockwise seen from +Z, the side the normals and the camera
            // are on; the thin path culls back faces, so reversing the order would make the grid
            // vanish there.
            m.indices.insert(m.indices.end(),
                             {i, i + 1, i + uint32_t(n) + 2, i, i + uint32_t(n) + 2, i + uint32_t(n) + 1});
        }
    return m;
}

// Places the camera in the world, so it is the inverse of a view matrix. The thin path inverts it
// for its projection and reads the eye position from its last column.
const glm::mat4 camera = look_at_transform({0, 0, 2.5f}, {0, 0, 0});

// Times only the CPU side of a frame, taken from the renderer's own pass timings instead of the
// wall clock. The target is small, as the pixels are not what is measured.
void BM_Record5000Draws(benchmark::State& state) {
    Renderer& r = renderer();
    auto target = r.create_target(320, 180).value();
    MeshId cube = r.add_mesh(make_cuboid(glm::vec3(0.02f))).value();
    std::vector<MaterialId> mats;
    // Even materials are unlit and odd ones lit. Draw i takes material i % 50, so neighbouring
    // draws in the list never share a material and alternate between the two kinds.
    for (int i = 0; i < 50; ++i)
        mats.push_back(
            r.add_material({.base_color = Color::srgb(i / 50.0f, 0.5f, 0.5f), .unlit = i % 2 == 0}));
    FrameDesc frame;
    frame.views.push_back({.camera_world = camera, .target = target});
    for (int i = 0; i < 5000; ++i) {
        // Lays the cubes out in 100 columns and 50 rows. The integer division i / 100 picks the
        // row: draw 4999 is column 99, row 49, at (0.98, 0.96).
        glm::vec3 p{(i % 100) / 50.0f - 1.0f, (i / 100) / 25.0f - 1.0f, 0.0f};
        frame.draws.push_back({cube, mats[size_t(i) % mats.size()], glm::translate(glm::mat4(1), p)});
    }
    (void)r.render(frame);
    // The frame rendered just above is untimed, so work done only on first use stays out of the
    // result. The loop does not wait for the GPU between frames.
    for (auto _ : state) {
        (void)r.render(frame);
        // The timing is in milliseconds and the benchmark library expects seconds. This value is
        // what gets reported, which holds only because the benchmark is registered with
        // UseManualTime.
        state.SetIterationTime(r.pass_timings()[0].cpu_ms / 1000.0);
    }
    // Frames from the loop may still be running on the GPU and using these resources, so the wait
    // has to come before they are destroyed.
    r.wait_idle();
    r.destroy_target(target);
    r.remove_mesh(cube);
    for (auto m : mats)
        r.remove_material(m);
    state.counters["draws"] = 5000;
}
BENCHMARK(BM_Record5000Draws)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The light of the frame benchmarks: a sun in front of the grid and a dim ambient light on a lit
// material, so both paths below shade the same way.
const glm::vec3 bench_sun_dir = glm::normalize(glm::vec3(-0.3f, -0.4f, -1.0f));
// The thin path copies this and the ambient value into all channels of its uniform block, with no
// tint, while grid_scene pairs them with a default Color. Tinting one side only would make the two
// pictures differ.
constexpr float kBenchSunLux = 10000.0f;
constexpr float kBenchAmbient = 80.0f;
const StandardMaterial bench_material{.base_color = Color::srgb(0.8f, 0.3f, 0.2f)};

// The ids are plain handles into the renderer and are not released when this goes out of scope;
// pass it to destroy_grid_scene.
struct GridScene {
    TargetId target;
    MeshId mesh;
    MaterialId material;
    FrameDesc frame;
};

// Builds the one-draw scene used by both 1080p grid benchmarks, so that the picture the thin path
// is checked against is the one BM_RendererFrame1080p times.
GridScene grid_scene(Renderer& r, int triangles) {
    GridScene s;
    s.target = r.create_target(1920, 1080).value();
    s.mesh = r.add_mesh(grid(triangles)).value();
    s.material = r.add_material(bench_material);
    s.frame.views.push_back({.camera_world = camera, .target = s.target});
    s.frame.draws.push_back({s.mesh, s.material});
    s.frame.sun = DirectionalLight{Color{}, kBenchSunLux, bench_sun_dir};
    s.frame.ambient = {Color{}, kBenchAmbient};
    return s;
}

// Waits first, because the last frame submitted may still be reading the mesh or writing the
// target.
void destroy_grid_scene(Renderer& r, GridScene& s) {
    r.wait_idle();
    r.destroy_target(s.target);
    r.remove_mesh(s.mesh);
    r.remove_material(s.material);
}

// Each iteration renders and then waits for the device to go idle, so the time covers recording,
// submission and the GPU work of one frame, with no overlap between frames.
void BM_RendererFrame1080p(benchmark::State& state) {
    Renderer& r = renderer();
    GridScene s = grid_scene(r, int(state.range(0)));
    for (int i = 0; i < 3; ++i)
        (void)r.render(s.frame);  // shader compilation on first use
    r.wait_idle();
    for (auto _ : state) {
        (void)r.render(s.frame);
        r.wait_idle();
    }
    destroy_grid_scene(r, s);
    // The grid is built again just to count its triangles, as rounding makes the real number
    // smaller than the argument: 1,000,000 becomes 999,698. This happens after the timed loop.
    state.counters["triangles"] = double(grid(int(state.range(0))).indices.size() / 3);
}
// Real time is used because most of a frame may be spent waiting for the GPU, which CPU time would
// not show.
BENCHMARK(BM_RendererFrame1080p)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The thinnest path that draws the same picture: one pipeline written by hand, the same vertex buffer
// and target formats, the mesh's transform in push constants and the light and material in one
// uniform block (what any path needs for values that change from frame to frame), the same BRDF,
// ambient term, exposure and tone mapping as the standard material; one draw, submit and wait.
const char* thin_vs = R"(#version 450
layout(push_constant) uniform P { mat4 view_proj; mat4 model; } p;
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 nrm;
layout(location = 0) out vec3 world;
layout(location = 1) out vec3 normal;
void main() {
    vec4 w = p.model * vec4(pos, 1.0);
    world = w.xyz;
    normal = mat3(p.model) * nrm;
    gl_Position = p.view_proj * w;
}
)";

// The standard material's lighting written out for this one draw: the same metallic-roughness
// parameters, sun, ambient term, emissive, exposure and tone mapping, without the renderer's
// variants, view block or descriptor sets.
const char* thin_fs = R"(#version 450
layout(set = 0, binding = 0) uniform Light {
    vec4 base;
    vec4 camera;
    vec4 sun_dir;   // direction of travel
    vec4 sun;       // linear colour times illuminance
    vec4 ambient;
    vec4 params;    // perceptual roughness, metallic, reflectance, exposure
    vec4 emissive;
} u;
layout(location = 0) in vec3 world;
layout(location = 1) in vec3 normal;
layout(location = 0) out vec4 color;
void main() {
    vec3 n = normalize(normal);
    if (!gl_FrontFacing) n = -n;
    vec3 v = normalize(u.camera.xyz - world);
    float metallic = clamp(u.params.y, 0.0, 1.0);
    float rough = clamp(u.params.x * u.params.x, 0.0081, 1.0);
    vec3 diffuse = u.base.rgb * (1.0 - metallic);
    vec3 f0 = mix(vec3(0.16 * u.params.z * u.params.z), u.base.rgb, metallic);
    float nv = max(dot(n, v), 1e-4);
    vec3 l = normalize(-u.sun_dir.xyz);
    vec3 h = normalize(l + v);
    float nl = clamp(dot(n, l), 0.0, 1.0);
    float nh = clamp(dot(n, h), 0.0, 1.0);
    float lh = clamp(dot(l, h), 0.0, 1.0);
    float a2 = rough * rough;
    float d = a2 / (3.14159265359 * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0));
    float vis = 0.5 / (nl * sqrt(nv * nv * (1.0 - a2) + a2) + nv * sqrt(nl * nl * (1.0 - a2) + a2) + 1e-5);
    vec3 f = f0 + (1.0 - f0) * pow(1.0 - lh, 5.0);
    vec3 light = (diffuse / 3.14159265359 + d * vis * f) * u.sun.rgb * nl;
    vec4 r = rough * vec4(-1.0, -0.0275, -0.572, 0.022) + vec4(1.0, 0.0425, 1.04, -0.04);
    float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    light += (diffuse + f0 * ab.x + ab.y) * u.ambient.rgb;
    vec3 x = light * u.params.w + u.emissive.rgb;
    color = vec4(clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0), 1.0);
}
)";

// Sets up the hand-written path on the renderer's own device, so both run on the same hardware and
// queue setup. It then draws a few warm-up frames, compares the picture with the renderer's, runs
// the timed loop and finally times both paths in alternation. The comparison and the paired timing
// lie outside the timed loop and reach the output only as counters.
void BM_ThinPathFrame1080p(benchmark::State& state) {
    Device& dev = renderer().device();
    VkDevice d = dev.device();
    Allocator alloc(dev.physical(), d);
    MeshData mesh = grid(int(state.range(0)));
    // Twelve floats make one vertex: position in 0 to 2, normal in 3 to 5, and the rest left at
    // zero. The unused part is kept so that vertex fetch reads the same amount of memory per
    // vertex as the renderer.
    std::vector<float> verts(mesh.positions.size() * 12, 0.0f);  // same 48-byte stride as the renderer
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        std::memcpy(&verts[i * 12], &mesh.positions[i], 12);
        std::memcpy(&verts[i * 12 + 3], &mesh.normals[i], 12);
    }
    // Both buffers are written straight through their mapped pointers, with no staging copy, so
    // they must be created mappable.
    Buffer vb = create_buffer(d, alloc, verts.size() * 4, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true);
    Buffer ib = create_buffer(d, alloc, mesh.indices.size() * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, true);
    std::memcpy(vb.alloc.mapped, verts.data(), verts.size() * 4);
    std::memcpy(ib.alloc.mapped, mesh.indices.data(), mesh.indices.size() * 4);
    // The sRGB format makes the hardware encode the shader's linear output on write. Transfer
    // source usage is needed for the readback further down.
    Image color = create_image(d, alloc, 1920, 1080, VK_FORMAT_R8G8B8A8_SRGB,
                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                               VK_IMAGE_ASPECT_COLOR_BIT);
    Image depth = create_image(d, alloc, 1920, 1080, VK_FORMAT_D32_SFLOAT,
                               VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);

    auto module = [&](const std::string& src, ShaderStage st) {
        return create_shader_module(d, compile_glsl(src, st, "thin").value());
    };
    VkShaderModule vs = module(thin_vs, ShaderStage::Vertex), fs = module(thin_fs, ShaderStage::Fragment);

    // The light and material block, written once.
    const StandardMaterial& m = bench_material;
    // The order must match the Light block in the fragment shader. Every member there is a vec4,
    // so std140 adds no padding and the seven values can be copied as they are, 112 bytes in all.
    // camera[3] is the translation column, which is the eye position.
    const glm::vec4 light[7] = {
        m.base_color.to_linear(),
        camera[3],
        glm::vec4(bench_sun_dir, 0.0f),
        glm::vec4(kBenchSunLux),
        glm::vec4(kBenchAmbient),
        {m.perceptual_roughness, m.metallic, m.reflectance, exposure_from_ev100(kDefaultEv100)},
        glm::vec4(m.emissive, 0.0f)};
    // Filled before the first submission and never changed afterwards, so the frames can read it
    // without further synchronisation.
    Buffer ub = create_buffer(d, alloc, sizeof light, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
    std::memcpy(ub.alloc.mapped, light, sizeof light);
    VkDescriptorSetLayoutBinding ub_binding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                            VK_SHADER_STAGE_FRAGMENT_BIT};
    VkDescriptorSetLayout set_layout = create_set_layout(d, &ub_binding, 1);
    VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
    VkDescriptorPool pool = create_descriptor_pool(d, &pool_size, 1, 1);
    VkDescriptorSet set = allocate_descriptor_set(d, pool, set_layout);
    VkDescriptorBufferInfo ub_info{ub.buffer, 0, sizeof light};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    write.pBufferInfo = &ub_info;
    vkUpdateDescriptorSets(d, 1, &write, 0, nullptr);

    // The 128 bytes are two 64-byte matrices, view_proj and model. That is also the smallest push
    // constant limit Vulkan guarantees, so adding anything here would need a check of the device
    // limit.
    VkPipelineLayout layout = create_pipeline_layout(d, &set_layout, 1, {VK_SHADER_STAGE_VERTEX_BIT, 0, 128});
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                                                  nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vs, "main"},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                                                  nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, fs, "main"}};
    // Stride and offsets follow the vertex layout packed above: 48 bytes per vertex, position at
    // byte 0 and normal at byte 12. Texture coordinates are not declared because the shader does
    // not read them.
    VkVertexInputBindingDescription binding{0, 48, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attrs[2] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                                  {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12}};
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &binding;
    vi.vertexAttributeDescriptionCount = 2;
    vi.pVertexAttributeDescriptions = attrs;
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // No dynamic state is declared, so the viewport and scissor are baked into the pipeline and
    // have to agree with the size of the images. The scissor also serves as the render area of
    // each frame.
    VkViewport viewport{0, 0, 1920, 1080, 0, 1};
    VkRect2D scissor{{0, 0}, {1920, 1080}};
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vp.viewportCount = 1;
    vp.pViewports = &viewport;
    vp.scissorCount = 1;
    vp.pScissors = &scissor;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.cullMode = VK_CULL_MODE_BACK_BIT;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    ds.depthTestEnable = ds.depthWriteEnable = VK_TRUE;
    // Works together with the depth clear of 1.0 in the frame below: anything nearer than the far
    // plane passes on a fresh buffer. Changing the depth convention means changing the compare,
    // the clear and the projection together.
    ds.depthCompareOp = VK_COMPARE_OP_LESS;
    VkPipelineColorBlendAttachmentState blend{};
    // Enables writes to all four channels; a zeroed mask would discard the colour output. Blending
    // itself stays off.
    blend.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &blend;
    VkFormat cf = VK_FORMAT_R8G8B8A8_SRGB;
    // The pipeline is used with dynamic rendering and has no render pass object, so the attachment
    // formats are given here through pNext. They must match the formats of the colour and depth
    // images.
    VkPipelineRenderingCreateInfo rinfo{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rinfo.colorAttachmentCount = 1;
    rinfo.pColorAttachmentFormats = &cf;
    rinfo.depthAttachmentFormat = VK_FORMAT_D32_SFLOAT;
    VkGraphicsPipelineCreateInfo gci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    gci.pNext = &rinfo;
    gci.stageCount = 2;
    gci.pStages = stages;
    gci.pVertexInputState = &vi;
    gci.pInputAssemblyState = &ia;
    gci.pViewportState = &vp;
    gci.pRasterizationState = &rs;
    gci.pMultisampleState = &ms;
    gci.pDepthStencilState = &ds;
    gci.pColorBlendState = &cb;
    gci.layout = layout;
    VkPipeline pipeline;
    vkCreateGraphicsPipelines(d, VK_NULL_HANDLE, 1, &gci, nullptr, &pipeline);

    PerspectiveProjection proj;
    // Laid out in the order of the push constant block: view_proj first, then model. The view
    // matrix is the inverse of the camera's world transform, and the grid is drawn with an
    // identity model matrix.
    const glm::mat4 transforms[2] = {proj.matrix(1920.0f / 1080.0f) * glm::inverse(camera), glm::mat4(1.0f)};
    uint32_t index_count = uint32_t(mesh.indices.size());
    // The renderer's default clear colour, so that the pictures can be compared.
    glm::vec4 clear = Color::srgb(0.0f, 0.0f, 0.0f).to_linear();
    // Records and submits one complete frame. It captures everything by reference, so the
    // pipeline, buffers and images must stay alive until its last call.
    auto frame = [&] {
        dev.submit_now([&](VkCommandBuffer c) {
            // The old layout is left at zero, which is VK_IMAGE_LAYOUT_UNDEFINED: earlier contents
            // may be dropped, which is fine as both attachments are cleared. It also lets the same
            // barrier work on the first frame and after the readback has left the colour image in
            // the transfer layout.
            VkImageMemoryBarrier2 b[2] = {{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2},
                                          {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2}};
            b[0].dstStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
            b[0].dstAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
            b[0].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            b[0].image = color.image;
            b[0].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            b[1].dstStageMask = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT;
            b[1].dstAccessMask = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
            b[1].newLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
            b[1].image = depth.image;
            b[1].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
            VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
            dep.imageMemoryBarrierCount = 2;
            dep.pImageMemoryBarriers = b;
            vkCmdPipelineBarrier2(c, &dep);
            VkRenderingAttachmentInfo ca{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
            ca.imageView = color.view;
            ca.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            ca.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            ca.clearValue.color = {{clear.r, clear.g, clear.b, clear.a}};
            VkRenderingAttachmentInfo da{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
            da.imageView = depth.view;
            da.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
            da.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            // Nothing reads the depth after the frame, so it need not be written back to memory,
            // while the colour is stored for the readback.
            da.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            da.clearValue.depthStencil = {1.0f, 0};
            VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
            ri.renderArea = scissor;
            ri.layerCount = 1;
            ri.colorAttachmentCount = 1;
            ri.pColorAttachments = &ca;
            ri.pDepthAttachment = &da;
            vkCmdBeginRendering(c, &ri);
            vkCmdBindPipeline(c, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            VkDeviceSize zero = 0;
            vkCmdBindVertexBuffers(c, 0, 1, &vb.buffer, &zero);
            vkCmdBindIndexBuffer(c, ib.buffer, 0, VK_INDEX_TYPE_UINT32);
            vkCmdBindDescriptorSets(c, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
            vkCmdPushConstants(c, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof transforms, transforms);
            vkCmdDrawIndexed(c, index_count, 1, 0, 0, 0);
            vkCmdEndRendering(c);
        });
    };
    // These untimed frames warm up the path and also leave the finished picture in the colour
    // image, in the attachment layout that the readback barrier starts from.
    for (int i = 0; i < 3; ++i)
        frame();

    // Same picture as the renderer's? Pixels that differ by more than one step count as different.
    Buffer readback = create_buffer(d, alloc, 1920ull * 1080 * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    // Here the old layout has to be the real one, because the contents must survive the
    // transition. The barrier also makes the copy wait for the colour writes.
    dev.submit_now([&](VkCommandBuffer c) {
        image_barrier(c, color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                      VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                      VK_ACCESS_2_TRANSFER_READ_BIT);
        VkBufferImageCopy region{};
        // The row length and image height of the region stay zero, meaning tightly packed rows.
        // Pixel (x, y) therefore starts at byte (y * 1920 + x) * 4, the same indexing the
        // comparison uses for the renderer's picture.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {1920, 1080, 1};
        vkCmdCopyImageToBuffer(c, color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1,
                               &region);
    });
    Renderer& r = renderer();
    GridScene scene = grid_scene(r, int(state.range(0)));
    {
        (void)r.render(scene.frame);
        ImageData theirs = r.read_target(scene.target).value();
        const uint8_t* mine = static_cast<const uint8_t*>(readback.alloc.mapped);
        size_t differing = 0;
        for (size_t i = 0; i < theirs.rgba.size(); i += 4)
            for (size_t k = 0; k < 3; ++k)
                if (std::abs(int(mine[i + k]) - int(theirs.rgba[i + k])) > 1) {
                    // Counts a pixel once, however many of its channels differ; alpha is not
                    // compared. Values of 100 and 101 pass as equal, 100 and 102 do not. The
                    // one-step tolerance allows for rounding differences between the two shaders.
                    ++differing;
                    break;
                }
        state.counters["pixels_unlike_renderer"] = double(differing);
    }
    destroy_buffer(d, alloc, readback);

    for (auto _ : state)
        frame();

    // The machine may be busy with other work: frames of both paths taken in turns, medians compared.
    {
        using Clock = std::chrono::steady_clock;
        // Runs the callable once and returns the wall time in milliseconds.
        auto time = [](auto&& f) {
            auto t0 = Clock::now();
            f();
            return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        };
        std::vector<double> theirs, mine;
        for (int i = 0; i < 9; ++i) {
            // The wait belongs inside the timed call: the thin frame includes its own wait, so
            // without it the renderer's side would leave out GPU work.
            theirs.push_back(time([&] {
                (void)r.render(scene.frame);
                r.wait_idle();
            }));
            mine.push_back(time(frame));
        }
        std::sort(theirs.begin(), theirs.end());
        std::sort(mine.begin(), mine.end());
        // With nine sorted samples, index 4 is the median, so a few frames disturbed by other work
        // do not shift the result.
        state.counters["paired_renderer_ms"] = theirs[4];
        state.counters["paired_thin_ms"] = mine[4];
        // Extra time of the renderer relative to the thin path: medians of 2.2 ms and 2.0 ms give
        // 10 percent. A negative value means the renderer was faster.
        state.counters["paired_overhead_pct"] = (theirs[4] / mine[4] - 1.0) * 100.0;
    }
    // This call waits for the device to go idle before anything below is destroyed. The descriptor
    // set has no call of its own, since destroying its pool frees it.
    destroy_grid_scene(r, scene);
    vkDestroyPipeline(d, pipeline, nullptr);
    vkDestroyPipelineLayout(d, layout, nullptr);
    vkDestroyDescriptorPool(d, pool, nullptr);
    vkDestroyDescriptorSetLayout(d, set_layout, nullptr);
    destroy_buffer(d, alloc, ub);
    vkDestroyShaderModule(d, vs, nullptr);
    vkDestroyShaderModule(d, fs, nullptr);
    destroy_image(d, alloc, color);
    destroy_image(d, alloc, depth);
    destroy_buffer(d, alloc, vb);
    destroy_buffer(d, alloc, ib);
    state.counters["triangles"] = double(index_count / 3);
}
BENCHMARK(BM_ThinPathFrame1080p)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A game-like scene of about 200k triangles: a rolling ground of 100k and fifty blocks of 2k, lit by
// a sun (one shadow cascade reaching 90 units, as the world uses) and eight point lights.
MeshData rolling_ground(int n, float half) {
    MeshData m;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) {
            float fx = -half + 2.0f * half * x / n, fz = -half + 2.0f * half * z / n;
            float h = 0.6f * std::sin(fx * 0.35f) * std::cos(fz * 0.27f);
            m.positions.push_back({fx, h, fz});
            // The slopes of the height function along x and z, worked out by hand. They must be
            // changed along with the formula for h, or the lighting will no longer fit the
            // surface.
            glm::vec3 dx{1.0f, 0.6f * 0.35f * std::cos(fx * 0.35f) * std::cos(fz * 0.27f), 0.0f};
            glm::vec3 dz{0.0f, -0.6f * 0.27f * std::sin(fx * 0.35f) * std::sin(fz * 0.27f), 1.0f};
            // The order of the cross product matters: dz x dx gives (-slope x, 1, -slope z), which
            // points up, while the reverse would point into the ground.
            m.normals.push_back(glm::normalize(glm::cross(dz, dx)));
        }
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            uint32_t i = uint32_t(z * (n + 1) + x), w = uint32_t(n + 1);
            // Goes from i one row along +z and then to +x, which is counter-clockwise seen from
            // above and so agrees with the upward normals.
            m.indices.insert(m.indices.end(), {i, i + w, i + 1, i + 1, i + w, i + w + 1});
        }
    return m;
}

// A unit cube with each face cut into n x n quads.
MeshData subdivided_cube(int n) {
    MeshData m;
    const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (glm::vec3 nrm : normals) {
        // u must not be parallel to the normal, so the two Y faces use the X axis and the others
        // use Y. With v as normal x u, u x v gives the normal back, and one winding order faces
        // outwards on all six sides.
        glm::vec3 u = std::abs(nrm.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
        glm::vec3 v = glm::cross(nrm, u);
        // Faces do not share vertices, because each needs its own flat normal along the edges. The
        // base offsets this face's indices past those already added.
        uint32_t base = uint32_t(m.positions.size());
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                float a = -0.5f + float(i) / n, b = -0.5f + float(j) / n;
                m.positions.push_back(nrm * 0.5f + u * a + v * b);
                m.normals.push_back(nrm);
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                uint32_t k = base + uint32_t(j * (n + 1) + i), w = uint32_t(n + 1);
                m.indices.insert(m.indices.end(), {k, k + 1, k + w + 1, k, k + w + 1, k + w});
            }
    }
    return m;
}

// The argument only switches the sun's shadows on or off; the rest of the scene is identical, so
// the gap between the two runs is the cost of the shadows.
void BM_LitScene1080p(benchmark::State& state) {
    Renderer& r = renderer();
    const bool shadows = state.range(0) == 1;
    auto target = r.create_target(1920, 1080).value();
    // The ground has 2 * 224 * 224 = 100,352 triangles and each block 6 * 2 * 13 * 13 = 2,028, so
    // with fifty blocks the scene comes to 201,752.
    MeshData ground_data = rolling_ground(224, 60.0f), block_data = subdivided_cube(13);
    MeshId ground = r.add_mesh(ground_data).value(), block = r.add_mesh(block_data).value();
    MaterialId grass =
        r.add_material({.base_color = Color::srgb(0.35f, 0.6f, 0.25f), .perceptual_roughness = 0.9f});
    MaterialId stone =
        r.add_material({.base_color = Color::srgb(0.6f, 0.6f, 0.62f), .perceptual_roughness = 0.7f});
    FrameDesc frame;
    ViewDesc view{.camera_world = look_at_transform({0, 18, 30}, {0, 0, 0}), .target = target};
    frame.views.push_back(view);
    frame.draws.push_back({ground, grass});
    for (int i = 0; i < 50; ++i) {
        // Ten columns 5 units apart and five rows 6 units apart: x runs from -22.5 to 22.5 and z
        // from -15 to 9. The centre at y = 1 with a height of 2 makes each block span y from 0 to
        // 2.
        glm::vec3 p{float(i % 10) * 5.0f - 22.5f, 1.0f, float(i / 10) * 6.0f - 15.0f};
        // The scale is applied to the cube first and the translation after it, so p stays in world
        // units.
        glm::mat4 m = glm::scale(glm::translate(glm::mat4(1), p), glm::vec3(1.5f, 2.0f, 1.5f));
        frame.draws.push_back({block, stone, m});
    }
    // The direction is already close to unit length, so it is given without normalising.
    DirectionalLight sun{Color{}, 12000.0f, {0.351f, -0.783f, -0.513f}};
    sun.shadows = shadows;
    sun.cascades = {.num_cascades = 1,
                    .minimum_distance = 0.1f,
                    .maximum_distance = 90.0f,
                    .first_cascade_far_bound = 10.0f,
                    .overlap_proportion = 0.2f};
    frame.sun = sun;
    frame.ambient = {Color::srgb(0.85f, 0.85f, 0.9f), 320.0f};
    // Two rows of four lights: x takes -18, -6, 6 and 18, z takes -6 and 6. Light 5, for example,
    // stands at x = -6, z = 6.
    for (int i = 0; i < 8; ++i)
        frame.point_lights.push_back({Color::srgb(1.0f, 0.55f, 0.18f),
                                      28000.0f,
                                      14.0f,
                                      0.4f,
                                      {float(i % 4) * 12.0f - 18.0f, 1.1f, float(i / 4) * 12.0f - 6.0f}});
    // Keeps the statistics of the last warm-up frame. The same frame description is rendered in
    // the timed loop, so they need not be collected there.
    FrameStats stats;
    for (int i = 0; i < 3; ++i)
        stats = r.render(frame).value();
    r.wait_idle();
    for (auto _ : state) {
        (void)r.render(frame);
        r.wait_idle();
    }
    r.wait_idle();
    r.destroy_target(target);
    r.remove_mesh(ground);
    r.remove_mesh(block);
    r.remove_material(grass);
    r.remove_material(stone);
    // Counts the scene's geometry once, without the second pass over it for shadows. The two
    // counters after it come from the renderer and show how many draws it really submitted.
    state.counters["triangles"] = double((ground_data.indices.size() + 50 * block_data.indices.size()) / 3);
    state.counters["drawn"] = stats.draws_submitted;
    state.counters["shadow_draws"] = stats.shadow_draws;
}
BENCHMARK(BM_LitScene1080p)->ArgName("shadows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
