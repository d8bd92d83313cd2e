// The render plugin in a headless app: the window's picture goes to an offscreen image.
#include "engine/render/render_plugin.hpp"

#include "engine/ecs/visibility.hpp"
#include "engine/tests/render/gpu_fixture.hpp"

#include <cstdio>

namespace engine::render {
namespace {

// An app with the render plugin, a red unlit cube at the origin and a camera at z 5 that clears to
// blue. Tests change components or assets, call app.update() and then read the picture, so a red
// centre means the cube was drawn and blue means nothing was.
struct RenderApp : ::testing::Test {
    ecs::App app;
    ecs::Entity camera, cube;

    void SetUp() override {
        // Each update advances time by exactly 20 ms whatever the real frame took, which makes the
        // frame time and fps values predictable.
        app.set_manual_time_step(1.0 / 50.0);
        app.add_plugin(RenderPlugin{.validation = true, .offscreen_size = {64, 48}});
        app.add_plugin(FrameTimeDiagnosticsPlugin{});
        // The code below and TearDown both use this resource, so setup stops here if the plugin
        // did not provide it.
        ASSERT_TRUE(app.world().has_resource<RenderContext>());
        auto& w = app.world();
        // The local handles end with SetUp, so afterwards the cube's components are what keeps
        // this mesh and its material alive. The tests on freeing resources depend on that.
        MeshHandle mesh = w.resource_mut<Meshes>().add(make_cuboid(glm::vec3(0.5f)));
        MaterialHandle red =
            w.resource_mut<StandardMaterials>().add({.base_color = Color::srgb(1, 0, 0), .unlit = true});
        cube = w.spawn(Mesh3d{mesh}, MeshMaterial3d{red}, ecs::Transform{});
        camera = w.spawn(Camera3d{},
                         Camera{.clear = ClearColorConfig::Custom, .clear_color = Color::srgb(0, 0, 1)},
                         Projection{}, ecs::Transform::from_xyz(0, 0, 5).looking_at({0, 0, 0}));
    }
    void TearDown() override {
        auto& ctx = app.world().resource_mut<RenderContext>();
        // Waits for submitted work to finish before the messages are counted, so that one raised
        // by the last frame is included.
        ctx.renderer->wait_idle();
        EXPECT_EQ(ctx.renderer->validation_message_count(), 0u)
            << ctx.renderer->device().last_validation_message();
    }
    // Shows the last completed update, so a test has to call app.update() after a change before it
    // reads this.
    ImageData picture() {
        auto& ctx = app.world().resource_mut<RenderContext>();
        auto img = ctx.renderer->read_target(*ctx.offscreen_window);
        EXPECT_TRUE(img.ok());
        return img.ok() ? img.value() : ImageData{};
    }
    ImageData target_picture(const TargetHandle& target) {
        auto& ctx = app.world().resource_mut<RenderContext>();
        // The handle names an entry in the app's store, while the renderer has its own id for the
        // image. Without one the test fails and gets a transparent black image, large enough for
        // the pixels that the tests here look up.
        auto id = gpu_target(app.world(), target.id());
        EXPECT_TRUE(id);
        auto img = id ? ctx.renderer->read_target(*id) : Result<ImageData>(base::err("no target"));
        EXPECT_TRUE(img.ok());
        return img.ok() ? img.value() : ImageData::solid(64, 64, 0, 0, 0, 0);
    }
    std::array<int, 3> rgb(const ImageData& img, int x, int y) {
        const uint8_t* p = img.pixel(uint32_t(x), uint32_t(y));
        return {p[0], p[1], p[2]};
    }
};

TEST_F(RenderApp, EntitiesAreDrawnAndFollowTheirComponents) {
    app.update();
    ImageData img = picture();
    // (32, 24) is the centre of the 64 by 48 picture, where the cube stands; (1, 1) is a corner
    // that shows the background.
    EXPECT_EQ(rgb(img, 32, 24), (std::array{255, 0, 0}));
    EXPECT_EQ(rgb(img, 1, 1), (std::array{0, 0, 255}));

    // Material edits reach the GPU.
    auto& w = app.world();
    auto& mats = w.resource_mut<StandardMaterials>();
    // The component holds a handle, so the edit goes to the shared material in the store and the
    // entity itself is left unchanged. The next update has to notice the change and carry it to
    // the renderer.
    mats.get_mut(w.get<MeshMaterial3d>(cube)->material)->base_color = Color::srgb(0, 1, 0);
    app.update();
    EXPECT_EQ(rgb(picture(), 32, 24), (std::array{0, 255, 0}));

    // Hidden entities are not drawn.
    w.insert(cube, ecs::Visibility::Hidden);
    app.update();
    EXPECT_EQ(rgb(picture(), 32, 24), (std::array{0, 0, 255}));
}

TEST_F(RenderApp, CameraHelpersUseTheTargetSize) {
    app.update();
    auto p = world_to_viewport(app.world(), camera, {0, 0, 0});
    ASSERT_TRUE(p);
    // The camera looks straight at the origin, so that point lands in the middle: 64 / 2 = 32 and
    // 48 / 2 = 24. The ray through that pixel must run back along -Z.
    EXPECT_NEAR(p->x, 32.0f, 1e-3);
    EXPECT_NEAR(p->y, 24.0f, 1e-3);
    auto ray = viewport_to_world(app.world(), camera, {32, 24});
    ASSERT_TRUE(ray);
    EXPECT_NEAR(ray->direction.z, -1.0f, 1e-5);
    EXPECT_FALSE(world_to_viewport(app.world(), cube, {0, 0, 0}));  // not a camera
}

TEST_F(RenderApp, DiagnosticsAndScreenshot) {
    std::string path = ::testing::TempDir() + "plugin_shot.png";
    std::remove(path.c_str());
    request_screenshot(app.world(), path);
    for (int i = 0; i < 3; ++i)
        app.update();
    const auto& d = app.world().resource<DiagnosticsStore>();
    ASSERT_TRUE(d.get("frame_time") && d.get("frame_time")->value());
    // 1 / 50 s is 20 ms per update, and that is 50 updates per second.
    EXPECT_NEAR(*d.get("frame_time")->value(), 20.0, 1e-6);
    EXPECT_NEAR(*d.get("fps")->average(), 50.0, 1e-6);
    ASSERT_TRUE(d.get("render/camera0/elapsed_cpu"));
    // One entry for each of the three updates above.
    EXPECT_EQ(d.get("render/camera0/elapsed_cpu")->history.size(), 3u);
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f) std::fclose(f);
}

TEST_F(RenderApp, DespawnedEntitiesFreeWhatOnlyTheyUsedOnTheGpu) {
    auto& w = app.world();
    app.update();
    const auto baseline = render_resource_counts(w);
    // The fixture's cube is the one mesh in use at this point, and the later counts build on that.
    ASSERT_EQ(baseline.at("gpu_meshes"), 1.0);
    // A second entity sharing the cube's mesh and material, and one with its own of both.
    const ecs::Entity twin =
        w.spawn(Mesh3d{*w.get<Mesh3d>(cube)}, MeshMaterial3d{*w.get<MeshMaterial3d>(cube)}, ecs::Transform{});
    // These handles go straight into the components and no local copy stays behind, so despawning
    // the entity releases the last one.
    const ecs::Entity own = w.spawn(Mesh3d{w.resource_mut<Meshes>().add(make_cuboid(glm::vec3(0.1f)))},
                                    MeshMaterial3d{w.resource_mut<StandardMaterials>().add({})},
                                    ecs::Transform::from_xyz(3, 0, 0));
    app.update();
    // One mesh shared by the cube and the twin, and one for the entity with its own.
    EXPECT_EQ(render_resource_counts(w).at("gpu_meshes"), 2.0);

    w.despawn(cube);
    app.update();
    EXPECT_EQ(render_resource_counts(w).at("gpu_meshes"), 2.0) << "the twin still holds the shared mesh";
    EXPECT_EQ(rgb(picture(), 32, 24), (std::array{255, 0, 0})) << "and is still drawn with it";

    w.despawn(twin);
    w.despawn(own);
    app.update();
    app.update();  // the second frame's wait lets the first's removals be destroyed
    const auto after = render_resource_counts(w);
    // Each count ends one below the baseline because the cube, which was part of the baseline, is
    // gone as well. For GPU meshes that is 1 - 1 = 0, the value the published diagnostic must also
    // show.
    for (const char* name : {"meshes", "materials", "gpu_meshes", "gpu_materials"})
        EXPECT_EQ(after.at(name), baseline.at(name) - 1.0) << name;
    EXPECT_EQ(after.at("gpu_pending_destroy"), 0.0);
    EXPECT_LT(after.at("gpu_bytes"), baseline.at("gpu_bytes"));
    const Diagnostic* published = w.resource<DiagnosticsStore>().get("render/resources/gpu_meshes");
    ASSERT_TRUE(published);
    EXPECT_EQ(published->value(), 0.0);
}

TEST_F(RenderApp, ShaderFileMaterialsAreDrawnOnceTheirShaderAndImageAreReady) {
    auto& w = app.world();
    // The cube stands at the centre pixel that is checked below and would hide the result.
    w.despawn(cube);
    MeshHandle quad = w.resource_mut<Meshes>().add(make_cuboid({1.0f, 1.0f, 0.01f}));
    // One source text holds both stages, selected by the VERTEX and FRAGMENT macros. The fragment
    // stage samples the middle of the texture, so the quad takes the colour of the material's
    // image.
    ShaderHandle shader = w.resource_mut<Shaders>().add({{"shaders/flat.glsl", R"(
#ifdef VERTEX
void main() { gl_Position = view.view_proj * (draw.model * vec4(in_position, 1.0)); }
#endif
#ifdef FRAGMENT
layout(set = 1, binding = 0) uniform texture2D tex;
layout(set = 1, binding = 1) uniform sampler smp;
layout(location = 0) out vec4 color;
void main() { color = texture(sampler2D(tex, smp), vec2(0.5)); }
#endif
)"},
                                                         ShaderKind::Material});
    // The image it names is still loading: the first image added to the store will get this id.
    MaterialHandle mat =
        w.resource_mut<CustomMaterials>().add({.shader = shader.id(), .texture = TextureId{0}}, {shader});
    w.spawn(Mesh3d{quad}, MeshCustomMaterial3d{mat}, ecs::Transform{});
    app.update();
    EXPECT_EQ(rgb(picture(), 32, 24), (std::array{0, 0, 255})) << "not drawn before its image is there";
    TextureHandle yellow = w.resource_mut<Images>().add({ImageData::solid(1, 1, 255, 255, 0)});
    // Confirms the assumption made above: had the store given out another id, the material would
    // still be waiting for its image.
    EXPECT_EQ(yellow, TextureId{0});
    app.update();
    EXPECT_EQ(rgb(picture(), 32, 24), (std::array{255, 255, 0}));

    // A toon-like extension of a standard material, drawn with the standard vertex stage.
    ShaderHandle toon = w.resource_mut<Shaders>().add(
        {{"shaders/toon.glsl",
          "void main() { out_color = vec4(step(0.5, standard_base_color().rgb), 1.0); }"},
         ShaderKind::FragmentExtension});
    // The step works on linear values: sRGB 0.8, 0.2 and 0.6 are about 0.60, 0.03 and 0.32, so red
    // alone reaches 0.5 and the result is (1, 0, 0). Compared as sRGB values, blue would pass as
    // well and give magenta.
    MaterialHandle ext = w.resource_mut<ExtendedMaterials>().add(
        {.base = {.base_color = Color::srgb(0.8f, 0.2f, 0.6f)}, .fragment = toon.id()}, {toon});
    // At z 1 it stands in front of the yellow quad, which is still in the scene.
    w.spawn(Mesh3d{quad}, MeshExtendedMaterial3d{ext}, ecs::Transform::from_xyz(0, 0, 1));
    app.update();
    EXPECT_EQ(rgb(picture(), 32, 24), (std::array{255, 0, 0}));
}

TEST_F(RenderApp, LightsAndShadowMarkersComeFromComponents) {
    auto& w = app.world();
    w.despawn(cube);
    // Without ambient light a shadowed point is exactly black, so the test can compare it with 0.
    w.resource_mut<GlobalAmbientLight>().brightness = 0.0f;
    MeshHandle plane = w.resource_mut<Meshes>().add(make_plane(5.0f));
    MeshHandle block = w.resource_mut<Meshes>().add(make_cuboid(glm::vec3(0.5f)));
    MaterialHandle white = w.resource_mut<StandardMaterials>().add({.perceptual_roughness = 1.0f});
    ecs::Entity ground = w.spawn(Mesh3d{plane}, MeshMaterial3d{white}, ecs::Transform{});
    // The sun moves 0.5 along x for each unit it falls. The block's top right edge at x -0.5, y 2
    // therefore casts to -0.5 + 2 * 0.5 = 0.5, which puts x 0.2 inside the shadow and x 2.5 well
    // outside it.
    ecs::Entity blocker =
        w.spawn(Mesh3d{block}, MeshMaterial3d{white}, ecs::Transform::from_xyz(-1, 1.5f, 0));
    w.get_mut<ecs::Transform>(camera).set(ecs::Transform::from_xyz(0, 8, 6).looking_at({0, 0, 0}));
    // The sun travels down and towards +x: the block's shadow covers the ground around (0.2, 0, 0.3).
    w.spawn(DirectionalLightComponent{.illuminance = 2000.0f, .shadows_enabled = true},
            ecs::Transform{}.looking_at({0.5f, -1.0f, 0.0f}));
    // Projects a point on the ground through the window camera and reads that pixel of the last
    // update. If the point cannot be projected it returns -1 values, which no real pixel can
    // equal.
    auto ground_at = [&](glm::vec3 p) {
        auto v = world_to_viewport(w, camera, p);
        EXPECT_TRUE(v);
        return v ? rgb(picture(), int(v->x), int(v->y)) : std::array{-1, -1, -1};
    };
    app.update();
    const glm::vec3 in_shadow{0.2f, 0, 0.3f}, open{2.5f, 0, 0.3f};
    auto sunlit = ground_at(open);
    EXPECT_GT(sunlit[0], 50);
    EXPECT_EQ(ground_at(in_shadow), (std::array{0, 0, 0}));

    w.insert(blocker, NotShadowCaster{});
    app.update();
    // The ground is flat and the sun's rays are parallel, so without a shadow this point must look
    // exactly like the open one.
    EXPECT_EQ(ground_at(in_shadow), sunlit);
    // The block has to cast again before the ground is marked; otherwise the shadow would be
    // missing for the earlier reason and the second marker would go untested.
    w.remove<NotShadowCaster>(blocker);
    w.insert(ground, NotShadowReceiver{});
    app.update();
    EXPECT_EQ(ground_at(in_shadow), sunlit);

    // Half a unit above the open point, so that spot must become clearly brighter than under the
    // sun alone.
    w.spawn(PointLightComponent{.intensity = 20000.0f, .range = 3.0f},
            ecs::Transform::from_xyz(2.5f, 0.5f, 0.3f));
    app.update();
    EXPECT_GT(ground_at(open)[0], sunlit[0] + 20);
}

TEST_F(RenderApp, CameraDrawsIntoItsRenderTargetWithItsOwnClearColour) {
    auto& w = app.world();
    TargetHandle target = create_render_target(w, {16, 8}, TargetFormat::Bgra8Srgb);
    EXPECT_NE(ui_image_id(target), 0u) << "0 means no image in UI image nodes";
    w.spawn(Camera3d{},
            Camera{.order = 3,
                   .clear = ClearColorConfig::Custom,
                   .clear_color = Color::srgb(1, 1, 0),
                   .target = target},
            Projection{}, ecs::Transform::from_xyz(0, 0, 5).looking_at({0, 0, 0}));
    app.update();
    ImageData img = target_picture(target);
    // The centre of the 16 by 8 target, where this camera sees the cube from the same position as
    // the window camera.
    EXPECT_EQ(rgb(img, 8, 4), (std::array{255, 0, 0})) << "the cube";
    EXPECT_EQ(rgb(img, 0, 0), (std::array{255, 255, 0}));
    EXPECT_EQ(rgb(picture(), 1, 1), (std::array{0, 0, 255})) << "the window camera keeps its own";
}

// A stage far from the world, as the menus build them: its camera must show the stage and nothing of
// the world, and the world's camera nothing of the stage, even where they line up.
TEST_F(RenderApp, CamerasDrawOnlyTheEntitiesOfTheirLayers) {
    auto& w = app.world();
    TargetHandle target = create_render_target(w, {32, 32});
    // Placed exactly like the window camera, so the layers alone decide what the two pictures
    // show.
    w.spawn(Camera3d{},
            Camera{.clear = ClearColorConfig::Custom, .clear_color = Color::srgb(1, 1, 0), .target = target},
            Projection{}, RenderLayers::layer(1), ecs::Transform::from_xyz(0, 0, 5).looking_at({0, 0, 0}));
    // The stage model is a root on layer 1 whose mesh is a child without layers, as a scene instance
    // is; it stands right behind the world's red cube.
    MeshHandle mesh = w.resource_mut<Meshes>().add(make_cuboid(glm::vec3(0.5f)));
    MaterialHandle green =
        w.resource_mut<StandardMaterials>().add({.base_color = Color::srgb(0, 1, 0), .unlit = true});
    ecs::Entity stage = w.spawn(RenderLayers::layer(1), ecs::Transform::from_xyz(0, 0, -3));
    ecs::Entity part = w.spawn(Mesh3d{mesh}, MeshMaterial3d{green}, ecs::Transform{});
    // The child has no layers of its own and must take layer 1 from its parent. It also takes the
    // parent's place at z -3, which puts it behind the cube as seen from both cameras.
    w.set_parent(part, stage);
    app.update();
    ImageData img = target_picture(target);
    EXPECT_EQ(rgb(img, 16, 16), (std::array{0, 255, 0})) << "the stage model, not the world's cube";
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
        EXPECT_EQ(rgb(img, x, y), (std::array{255, 255, 0})) << x << "," << y;

    // The cube covers the stage model in the window's view, so it has to go before a blue centre
    // can prove that the stage is not drawn there.
    w.insert(cube, ecs::Visibility::Hidden);
    app.update();
    EXPECT_EQ(rgb(picture(), 32, 24), (std::array{0, 0, 255})) << "the window camera sees no stage";

    // A camera on both layers sees both.
    w.insert(camera, RenderLayers::layer(0).with(1));
    app.update();
    // The cube is still hidden, so the green comes from the stage model behind it.
    EXPECT_EQ(rgb(picture(), 32, 24), (std::array{0, 255, 0}));
}

TEST_F(RenderApp, LightsOnlyLightTheCamerasOfTheirLayers) {
    auto& w = app.world();
    w.resource_mut<GlobalAmbientLight>().brightness = 0.0f;
    // The fixture's material is unlit and would show full red under any light.
    w.resource_mut<StandardMaterials>().get_mut(w.get<MeshMaterial3d>(cube)->material)->unlit = false;
    // The lamp at z 2 is between the cube and the camera, and the sun travels towards -Z, so both
    // light the face that the camera sees.
    const ecs::Entity lamp = w.spawn(PointLightComponent{.intensity = 200000.0f, .range = 10.0f},
                                     RenderLayers::layer(2), ecs::Transform::from_xyz(0, 0, 2));
    const ecs::Entity sun = w.spawn(DirectionalLightComponent{.illuminance = 5000.0f}, RenderLayers::layer(2),
                                    ecs::Transform{}.looking_at({0, 0, -1}));
    app.update();
    EXPECT_EQ(rgb(picture(), 32, 24), (std::array{0, 0, 0})) << "a stage's lights do not reach the world";
    // Without the component the lamp counts as part of the world's own layer, the one the window
    // camera draws.
    w.remove<RenderLayers>(lamp);
    app.update();
    const auto lamp_only = rgb(picture(), 32, 24);
    EXPECT_GT(lamp_only[0], 40);
    w.remove<RenderLayers>(sun);
    app.update();
    // The sun must add to the lamp's light. This holds only while the lamp alone leaves red below
    // 255.
    EXPECT_GT(rgb(picture(), 32, 24)[0], lamp_only[0]);
}

// The stages hold their image by handle: the camera's and their own. The GPU image goes with the last.
TEST_F(RenderApp, RenderTargetsLeaveWithTheirLastHandle) {
    auto& w = app.world();
    app.update();
    const auto baseline = render_resource_counts(w);
    TargetHandle held = create_render_target(w, {24, 24});
    // The camera component keeps its own copy of the handle, so from here two handles hold the
    // target.
    ecs::Entity cam = w.spawn(Camera3d{}, Camera{.target = held}, ecs::Transform::from_xyz(0, 0, 5));
    app.update();
    auto counts = render_resource_counts(w);
    EXPECT_EQ(counts.at("targets"), baseline.at("targets") + 1);
    EXPECT_EQ(counts.at("gpu_targets"), baseline.at("gpu_targets") + 1);
    auto viewport = camera_view(w, cam);
    ASSERT_TRUE(viewport);
    EXPECT_EQ(viewport->viewport_size, glm::vec2(24, 24));

    // A plain id does not keep the target alive, so it can be used to ask about the target after
    // the handles are gone.
    const TargetId id = held.id();
    held = {};
    app.update();
    EXPECT_TRUE(gpu_target(w, id)) << "the camera still holds it";
    w.despawn(cam);
    app.update();
    EXPECT_FALSE(gpu_target(w, id));
    app.update();  // the frame after lets the GPU image go
    counts = render_resource_counts(w);
    // Everything returns to the earlier values, including the memory in bytes and the list of
    // images waiting to be destroyed.
    for (const char* name : {"targets", "gpu_targets", "gpu_pending_destroy", "gpu_bytes"})
        EXPECT_EQ(counts.at(name), baseline.at(name)) << name;
}

// Headless apps keep targets as plain data, so code that sets a stage up once per visit runs the same.
TEST(RenderTargetStore, WorksWithoutARendererAndForgetsReleasedTargets) {
    ecs::World world;
    // No plugin has been added to this world, so the call has to provide the store that is read
    // below.
    TargetHandle a = create_render_target(world, {280, 280}, TargetFormat::Bgra8Srgb);
    TargetHandle b = create_render_target(world, {300, 300});
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.id(), b.id());
    const auto& store = world.resource<RenderTargets>();
    ASSERT_TRUE(store.get(a));
    EXPECT_EQ(store.get(a)->size, glm::uvec2(280, 280));
    EXPECT_EQ(store.get(a)->format, TargetFormat::Bgra8Srgb);
    TargetHandle copy = a;
    // The copy still holds the target, so both entries stay. Once the copy is cleared as well, the
    // entry goes at once, without an update.
    a = {};
    EXPECT_EQ(store.size(), 2u);
    copy = {};
    EXPECT_EQ(store.size(), 1u);
    // The target exists as data, but no renderer has made an image for it.
    EXPECT_FALSE(gpu_target(world, b.id()));
    EXPECT_EQ(ui_image_id(TargetHandle{}), 0u);
}
}  // namespace
}  // namespace engine::render
