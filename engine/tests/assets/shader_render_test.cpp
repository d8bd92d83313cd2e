// A shader file from the asset folder drawn as a custom material once it and its image have loaded.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>

#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/app.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/tests/assets/test_dir.hpp"

namespace engine::assets {
namespace {

// Writes a GLSL shader into a fresh asset folder, loads it through the asset server and draws a
// thin box with it in an offscreen 32 x 32 app. Until the load is done, render_shader must yield
// nothing; after the server is idle and a frame has run, it yields the shader that a custom
// material needs. A second frame draws the box, and the centre pixel read back must be pure green
// without validation messages.
const bool driver_pinned = [] {
    // RTLD_NODELETE keeps the library mapped even after its handles are closed.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    return true;
}();

// The water's interface: a texture, its sampler and a colour block; here the colour alone is shown.
const char* tint_glsl = R"(
#ifdef VERTEX
void main() { gl_Position = view.view_proj * (draw.model * vec4(in_position, 1.0)); }
#endif
#ifdef FRAGMENT
layout(set = 1, binding = 0) uniform texture2D tex;
layout(set = 1, binding = 1) uniform sampler smp;
layout(set = 1, binding = 2) uniform Params { vec4 color; } params;
layout(location = 0) out vec4 out_color;
void main() { out_color = params.color * texture(sampler2D(tex, smp), vec2(0.5)); }
#endif
)";

TEST(ShaderRender, CustomMaterialFromAShaderFileIsDrawnOnceItsFilesHaveLoaded) {
    auto root = testing::fresh_dir();
    std::filesystem::create_directories(root / "shaders");
    std::ofstream(root / "shaders/tint.glsl") << tint_glsl;
    ecs::App app;
    app.add_plugin(AssetPlugin{root, 1});
    app.add_plugin(render::RenderPlugin{.validation = true, .offscreen_size = {32, 32}});
    // The rest of the test reads the render context, so a failed renderer start ends it here.
    ASSERT_TRUE(app.world().has_resource<render::RenderContext>());
    app.add_plugin(AssetRenderPlugin{});
    auto& w = app.world();
    auto& server = w.resource_mut<AssetServer>();
    Handle<Shader> file = server.load<Shader>("shaders/tint.glsl");
    w.spawn(render::Camera3d{},
            render::Camera{.clear = render::ClearColorConfig::Custom,
                           .clear_color = render::Color::srgb(0, 0, 0)},
            render::Projection{}, ecs::Transform::from_xyz(0, 0, 5).looking_at({0, 0, 0}));
    render::MeshHandle quad = w.resource_mut<render::Meshes>().add(render::make_cuboid({2.0f, 2.0f, 0.01f}));

    // Nothing to draw with until the file is in.
    EXPECT_FALSE(render_shader(w, file, render::ShaderKind::Material));
    server.wait_idle();
    app.update();
    auto shader = render_shader(w, file, render::ShaderKind::Material);
    ASSERT_TRUE(shader);
    EXPECT_EQ(render_shader(w, file, render::ShaderKind::Material), shader) << "one renderer shader per file";
    // White samples as 1.0 in each channel, so the shader's product is exactly the uniform colour.
    render::TextureHandle white =
        w.resource_mut<render::Images>().add({render::ImageData::solid(1, 1, 255, 255, 255)});
    // Channels of 0 and 1 come out the same in linear and sRGB, so the readback can be compared
    // with 0 and 255 exactly.
    const float color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    render::CustomMaterial water{.shader = shader.id(), .texture = white.id()};
    // The Params block is a single vec4: four floats, 16 bytes, passed as raw memory.
    water.uniform.assign(reinterpret_cast<const uint8_t*>(color),
                         reinterpret_cast<const uint8_t*>(color) + 16);
    render::MaterialHandle mat = w.resource_mut<render::CustomMaterials>().add(water, {shader, white});
    w.spawn(render::Mesh3d{quad}, render::MeshCustomMaterial3d{mat}, ecs::Transform{});
    app.update();

    auto& ctx = w.resource_mut<render::RenderContext>();
    auto img = ctx.renderer->read_target(*ctx.offscreen_window);
    ASSERT_TRUE(img.ok());
    // The camera looks straight at the origin, so the middle of the target is covered by the box;
    // a missing draw would leave the black clear colour.
    const uint8_t* p = img.value().pixel(16, 16);
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{0, 255, 0}));
    ctx.renderer->wait_idle();
    EXPECT_EQ(ctx.renderer->validation_message_count(), 0u)
        << ctx.renderer->device().last_validation_message();
}

}  // namespace
}  // namespace engine::assets
