// Renderer costs on the machine's device: CPU time to record draws, and whole frames at 1920x1080
// beside the thinnest Vulkan path that draws the same mesh into the same kind of target.
#include "engine/render/memory.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/shader_compiler.hpp"

#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>

using namespace engine::render;

namespace {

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
            m.indices.insert(m.indices.end(), {i, i + 1, i + uint32_t(n) + 2, i, i + uint32_t(n) + 2, i + uint32_t(n) + 1});
        }
    return m;
}

const glm::mat4 camera = look_at_transform({0, 0, 2.5f}, {0, 0, 0});

void BM_Record5000Draws(benchmark::State& state) {
    Renderer& r = renderer();
    auto target = r.create_target(320, 180).value();
    MeshId cube = r.add_mesh(make_cuboid(glm::vec3(0.02f))).value();
    std::vector<MaterialId> mats;
    for (int i = 0; i < 50; ++i)
        mats.push_back(r.add_material({.base_color = Color::srgb(i / 50.0f, 0.5f, 0.5f), .unlit = i % 2 == 0}));
    FrameDesc frame;
    frame.views.push_back({.camera_world = camera, .target = target});
    for (int i = 0; i < 5000; ++i) {
        glm::vec3 p{(i % 100) / 50.0f - 1.0f, (i / 100) / 25.0f - 1.0f, 0.0f};
        frame.draws.push_back({cube, mats[size_t(i) % mats.size()], glm::translate(glm::mat4(1), p)});
    }
    r.render(frame);
    for (auto _ : state) {
        r.render(frame);
        state.SetIterationTime(r.pass_timings()[0].cpu_ms / 1000.0);
    }
    r.wait_idle();
    r.destroy_target(target);
    r.remove_mesh(cube);
    for (auto m : mats) r.remove_material(m);
    state.counters["draws"] = 5000;
}
BENCHMARK(BM_Record5000Draws)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RendererFrame1080p(benchmark::State& state) {
    Renderer& r = renderer();
    auto target = r.create_target(1920, 1080).value();
    MeshId mesh = r.add_mesh(grid(int(state.range(0)))).value();
    // Second argument 1: unlit, to separate shading cost from the renderer's own overhead.
    MaterialId mat = r.add_material({.base_color = Color::srgb(0.8f, 0.3f, 0.2f), .unlit = state.range(1) == 1});
    FrameDesc frame;
    frame.views.push_back({.camera_world = camera, .target = target});
    frame.draws.push_back({mesh, mat});
    frame.sun = DirectionalLight{Color{}, 10000.0f, {0, 0, -1}};
    for (int i = 0; i < 3; ++i) r.render(frame);  // shader compilation on first use
    r.wait_idle();
    for (auto _ : state) {
        r.render(frame);
        r.wait_idle();
    }
    r.destroy_target(target);
    r.remove_mesh(mesh);
    r.remove_material(mat);
    state.counters["triangles"] = double(grid(int(state.range(0))).indices.size() / 3);
}
BENCHMARK(BM_RendererFrame1080p)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The thinnest path: one pipeline with a transform-only vertex shader and a constant colour, the same
// vertex layout and target formats, one draw, submit and wait.
const char* thin_vs = R"(#version 450
layout(push_constant) uniform P { mat4 mvp; } p;
layout(location = 0) in vec3 pos;
void main() { gl_Position = p.mvp * vec4(pos, 1.0); }
)";
const char* thin_fs = R"(#version 450
layout(location = 0) out vec4 color;
void main() { color = vec4(0.6, 0.1, 0.05, 1.0); }
)";

void BM_ThinPathFrame1080p(benchmark::State& state) {
    Device& dev = renderer().device();
    VkDevice d = dev.device();
    Allocator alloc(dev.physical(), d);
    MeshData mesh = grid(int(state.range(0)));
    std::vector<float> verts(mesh.positions.size() * 12, 0.0f);  // same 48-byte stride as the renderer
    for (size_t i = 0; i < mesh.positions.size(); ++i) std::memcpy(&verts[i * 12], &mesh.positions[i], 12);
    Buffer vb = create_buffer(d, alloc, verts.size() * 4, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true);
    Buffer ib = create_buffer(d, alloc, mesh.indices.size() * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, true);
    std::memcpy(vb.alloc.mapped, verts.data(), verts.size() * 4);
    std::memcpy(ib.alloc.mapped, mesh.indices.data(), mesh.indices.size() * 4);
    Image color = create_image(d, alloc, 1920, 1080, VK_FORMAT_R8G8B8A8_SRGB, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                               VK_IMAGE_ASPECT_COLOR_BIT);
    Image depth = create_image(d, alloc, 1920, 1080, VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                               VK_IMAGE_ASPECT_DEPTH_BIT);

    auto module = [&](const char* src, ShaderStage st) {
        auto code = compile_glsl(src, st, "thin").value();
        VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        ci.codeSize = code.size() * 4;
        ci.pCode = code.data();
        VkShaderModule m;
        vkCreateShaderModule(d, &ci, nullptr, &m);
        return m;
    };
    VkShaderModule vs = module(thin_vs, ShaderStage::Vertex), fs = module(thin_fs, ShaderStage::Fragment);
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 64};
    VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &push;
    VkPipelineLayout layout;
    vkCreatePipelineLayout(d, &pli, nullptr, &layout);
    VkPipelineShaderStageCreateInfo stages[2] = {
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vs, "main"},
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, fs, "main"}};
    VkVertexInputBindingDescription binding{0, 48, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attr{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0};
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &binding;
    vi.vertexAttributeDescriptionCount = 1;
    vi.pVertexAttributeDescriptions = &attr;
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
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
    ds.depthCompareOp = VK_COMPARE_OP_LESS;
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &blend;
    VkFormat cf = VK_FORMAT_R8G8B8A8_SRGB;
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
    glm::mat4 mvp = proj.matrix(1920.0f / 1080.0f) * glm::inverse(camera);
    uint32_t index_count = uint32_t(mesh.indices.size());
    auto frame = [&] {
        dev.submit_now([&](VkCommandBuffer c) {
            VkImageMemoryBarrier2 b[2] = {{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2}, {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2}};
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
            VkRenderingAttachmentInfo da{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
            da.imageView = depth.view;
            da.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
            da.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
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
            vkCmdPushConstants(c, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, 64, &mvp[0][0]);
            vkCmdDrawIndexed(c, index_count, 1, 0, 0, 0);
            vkCmdEndRendering(c);
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    vkDestroyPipeline(d, pipeline, nullptr);
    vkDestroyPipelineLayout(d, layout, nullptr);
    vkDestroyShaderModule(d, vs, nullptr);
    vkDestroyShaderModule(d, fs, nullptr);
    destroy_image(d, alloc, color);
    destroy_image(d, alloc, depth);
    destroy_buffer(d, alloc, vb);
    destroy_buffer(d, alloc, ib);
    state.counters["triangles"] = double(index_count / 3);
}
BENCHMARK(BM_ThinPathFrame1080p)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
