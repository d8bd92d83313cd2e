// Lights, shadows, blending order, shader-file materials and render-target cameras, checked pixel by
// pixel on the real driver.
#include "engine/tests/render/pixel_fixture.hpp"

#include <glm/gtc/constants.hpp>

#include <cstring>

namespace engine::render {
namespace {

using namespace testing;

// Looking straight down on the ground (y = 0) from 8 units up, -Z up on screen: about 9.7 pixels per
// unit, world (x, z) at pixel (32 + 9.66 x, 32 + 9.66 z).
class GroundTest : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        view_.camera_world = look_at_transform({0, 8, 0}, {0, 0, 0}, {0, 0, -1});
        ground_ = mesh(make_plane(6.0f));
        cube_ = mesh(make_cuboid(glm::vec3(0.5f)));
        white_ = material({.base_color = Color{}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
    }
    static uint32_t px(float world) {
        return uint32_t(
            std::lround(32.0f + world * 64.0f / (2.0f * 8.0f * std::tan(glm::pi<float>() / 8.0f))));
    }
    Rgba ground_at(const ImageData& img, float x, float z) { return at(img, px(x), px(z)); }

    MeshId ground_, cube_;
    MaterialId white_;
};

TEST_F(GroundTest, SunShadowFallsBehindCastersButNotBehindNoShadowMeshes) {
    // The sun travels down and towards +x: a cube's shadow lies half its height further along +x.
    frame_.sun = DirectionalLight{Color{}, 10000.0f, {1, -2, 0}};
    frame_.sun->shadows = true;
    frame_.sun->cascades.maximum_distance = 20.0f;
    DrawItem ground{ground_, white_};
    DrawItem caster{cube_, white_, glm::translate(glm::mat4(1), {-1.5f, 1.5f, 0})};
    DrawItem no_caster{cube_, white_, glm::translate(glm::mat4(1), {1.5f, 1.5f, 0})};
    no_caster.casts_shadows = false;
    frame_.draws = {ground, caster, no_caster};
    FrameStats stats;
    ImageData img = draw(&stats);
    Rgba open = ground_at(img, 0.0f, 2.5f);
    EXPECT_GT(open.r, 100);
    EXPECT_EQ(ground_at(img, -0.5f, 0.0f), (Rgba{0, 0, 0, 255}))
        << "in the caster's shadow (no ambient light)";
    EXPECT_EQ(ground_at(img, 2.5f, 0.0f), open) << "where the no-shadow cube's shadow would be";
    EXPECT_EQ(ground_at(img, -2.5f, 0.0f), open) << "on the sun's side of the caster";
    EXPECT_EQ(stats.shadow_draws, 2u);

    // Ambient light reaches into the shadow.
    frame_.ambient = {Color{}, 200.0f};
    Rgba shade = ground_at(draw(), -0.5f, 0.0f);
    EXPECT_GT(shade.r, 0);
    EXPECT_LT(shade.r, open.r);

    // A ground that receives no shadow is lit everywhere; without shadows on the sun, likewise.
    frame_.ambient = {Color{}, 0.0f};
    frame_.draws[0].receives_shadows = false;
    EXPECT_EQ(ground_at(draw(), -0.5f, 0.0f), open);
    frame_.draws[0].receives_shadows = true;
    frame_.sun->shadows = false;
    EXPECT_EQ(ground_at(draw(&stats), -0.5f, 0.0f), open);
    EXPECT_EQ(stats.shadow_draws, 0u);
}

// Casters that stand still are kept in the shadow map between frames and only moving ones are drawn
// again: the picture must be the one a fresh shadow map gives, whatever moves, stops or goes.
TEST_F(GroundTest, KeptShadowsFollowCastersThatMoveStopAndGo) {
    frame_.sun = DirectionalLight{Color{}, 10000.0f, {1, -2, 0}};
    frame_.sun->shadows = true;
    frame_.sun->cascades.maximum_distance = 20.0f;
    // Standing still for this many frames makes a caster static; twice what the renderer waits.
    constexpr int kStill = 16;
    const Rgba dark{0, 0, 0, 255};
    auto at_z = [&](float z) { return glm::translate(glm::mat4(1), {-1.5f, 1.5f, z}); };
    const DrawItem ground{ground_, white_};
    const DrawItem fixed{cube_, white_, glm::translate(glm::mat4(1), {1.0f, 1.5f, -1.0f})};
    DrawItem walker{cube_, white_, at_z(-2.0f)};
    frame_.draws = {ground, fixed, walker};
    const ImageData fresh = draw();
    ImageData img = fresh;
    for (int i = 0; i < kStill; ++i)
        img = draw();
    EXPECT_EQ(img.rgba, fresh.rgba) << "static casters kept give the picture of the first frame";
    const Rgba open = ground_at(img, 0.5f, 0.0f);
    EXPECT_GT(open.r, 100);
    EXPECT_EQ(ground_at(img, 2.2f, -1.0f), dark);

    // The settled walker moves a unit a frame: its shadow goes with it, none stays behind.
    for (float z = -1.0f; z <= 2.0f; z += 1.0f) {
        frame_.draws[2].model = at_z(z);
        img = draw();
        EXPECT_EQ(ground_at(img, -0.5f, z), dark) << z;
        EXPECT_EQ(ground_at(img, -0.5f, z - 1.0f), open) << "where it was: " << z;
        EXPECT_EQ(ground_at(img, 2.2f, -1.0f), dark) << "the static caster's shadow stays: " << z;
    }
    // It stops and settles; then the static caster goes and a frame without shadows comes between.
    for (int i = 0; i < kStill; ++i)
        img = draw();
    EXPECT_EQ(ground_at(img, -0.5f, 2.0f), dark);
    EXPECT_EQ(ground_at(img, -0.5f, -2.0f), open);
    frame_.draws.erase(frame_.draws.begin() + 1);
    frame_.sun->shadows = false;
    draw();
    frame_.sun->shadows = true;
    img = draw();
    EXPECT_EQ(ground_at(img, 2.2f, -1.0f), open) << "a static caster that went leaves no shadow";
    EXPECT_EQ(ground_at(img, -0.5f, 2.0f), dark);

    // The camera moves a little: the kept static casters are copied from another place of their layer,
    // and the settled walker's shadow falls where a freshly drawn one does, to the pixel.
    const glm::mat4 home = view_.camera_world;
    view_.camera_world = look_at_transform({0.5f, 8, 0.3f}, {0.5f, 0, 0.3f}, {0, 0, -1});
    const ImageData kept = draw();
    frame_.draws[1].mesh = mesh(make_cuboid(glm::vec3(0.5f)));  // the same cube, not settled yet
    EXPECT_EQ(draw().rgba, kept.rgba);
    // Far away and back: the kept layer is drawn anew each time.
    frame_.draws[1].mesh = cube_;
    view_.camera_world = look_at_transform({60, 8, 0}, {60, 0, 0}, {0, 0, -1});
    draw();
    view_.camera_world = home;
    img = draw();
    EXPECT_EQ(ground_at(img, -0.5f, 2.0f), dark);
    EXPECT_EQ(ground_at(img, -0.5f, 0.5f), open);
    EXPECT_EQ(ground_at(img, 2.2f, -1.0f), open);
}

TEST_F(GroundTest, MovingCastersWhoseShadowMissesTheViewAreNotDrawn) {
    frame_.sun = DirectionalLight{Color{}, 10000.0f, {1, -2, 0}};
    frame_.sun->shadows = true;
    frame_.sun->cascades.maximum_distance = 20.0f;
    // Inside the cascade's box, but its shadow falls further along +x, out of the camera's sight.
    const DrawItem beyond{cube_, white_, glm::translate(glm::mat4(1), {10.0f, 1.5f, 0})};
    frame_.draws = {{ground_, white_}, {cube_, white_, glm::translate(glm::mat4(1), {-1.5f, 1.5f, 0})}};
    const ImageData without = draw();
    frame_.draws.push_back(beyond);
    FrameStats stats;
    EXPECT_EQ(draw(&stats).rgba, without.rgba);
    EXPECT_EQ(stats.shadow_draws, 2u);
}

TEST_F(GroundTest, SkinnedMeshIsDrawnAndCastsItsShadowWhereItsJointPutsIt) {
    MeshData data = make_cuboid(glm::vec3(0.5f));
    data.joints.assign(data.positions.size(), glm::u16vec4(1, 0, 0, 0));
    data.weights.assign(data.positions.size(), glm::vec4(1, 0, 0, 0));
    MeshId skinned = mesh(data);
    frame_.sun = DirectionalLight{Color{}, 10000.0f, {1, -2, 0}};
    frame_.sun->shadows = true;
    frame_.sun->cascades.maximum_distance = 20.0f;
    // Joint 1 of two carries the cube; the draw's own transform is not applied to skinned vertices.
    MaterialId red = material({.base_color = Color::srgb(1, 0, 0), .perceptual_roughness = 1.0f});
    DrawItem cube{skinned, red, glm::translate(glm::mat4(1), {0, 50, 0})};
    cube.joint_count = 2;
    for (float z : {0.0f, -2.0f}) {
        frame_.joint_matrices = {glm::mat4(1), glm::translate(glm::mat4(1), {-1.5f, 1.5f, z})};
        frame_.draws = {{ground_, white_}, cube};
        ImageData img = draw();
        Rgba open = ground_at(img, 0.0f, 2.5f);
        EXPECT_GT(open.r, 100);
        // The top face, two units up, looks a third larger from eight units up.
        Rgba top = ground_at(img, -1.5f * 4.0f / 3.0f, z * 4.0f / 3.0f);
        EXPECT_GT(top.r, top.g + 100) << "the cube's top seen from above: " << z;
        EXPECT_EQ(ground_at(img, -0.5f, z), (Rgba{0, 0, 0, 255})) << "its shadow: " << z;
        EXPECT_EQ(ground_at(img, -0.5f, -2.0f - z), open) << "no shadow where the cube is not: " << z;
    }
}

TEST_F(GroundTest, ShadowCascadesEachCoverTheirDepth) {
    // Four cascades (ending about 16, 22, 30 and 40 units from the camera); a slab near the camera
    // and one far from it each cast their shadow, seen in different cascades.
    view_.camera_world = look_at_transform({0, 12, 14}, {0, 0, -4});
    frame_.sun = DirectionalLight{Color{}, 10000.0f, {0, -1, 1}};
    frame_.sun->shadows = true;
    frame_.sun->cascades = {.num_cascades = 4,
                            .minimum_distance = 0.1f,
                            .maximum_distance = 40.0f,
                            .first_cascade_far_bound = 16.0f};
    // Slabs two units up: their shadows lie two units further along +z, in front of them.
    MeshId slab = mesh(make_cuboid({1.0f, 0.05f, 1.0f}));
    frame_.draws = {{ground_, white_, glm::scale(glm::mat4(1), glm::vec3(3.0f))},
                    {slab, white_, glm::translate(glm::mat4(1), {0.0f, 2.0f, 2.0f})},
                    {slab, white_, glm::translate(glm::mat4(1), {0.0f, 2.0f, -13.0f})}};
    CameraView cam{view_.camera_world, view_.projection, {float(kSize), float(kSize)}};
    ImageData img = draw();
    auto ground = [&](float z) {
        auto v = world_to_viewport(cam, {0.0f, 0.0f, z});
        bool inside = v && v->x >= 0 && v->y >= 0 && v->x < kSize && v->y < kSize;
        EXPECT_TRUE(inside) << z;
        return inside ? at(img, uint32_t(v->x), uint32_t(v->y)) : Rgba{};
    };
    EXPECT_EQ(ground(4.0f), (Rgba{0, 0, 0, 255}));
    EXPECT_GT(ground(5.6f).r, 100);
    EXPECT_EQ(ground(-11.0f), (Rgba{0, 0, 0, 255}));
    EXPECT_GT(ground(-8.0f).r, 100);
}

TEST_F(GroundTest, PointLightBrightensItsSurroundingsInLumens) {
    frame_.sun.reset();
    PointLight lamp{Color{}, 10000.0f, 4.0f, 0.0f, {0, 1, 0}};
    frame_.point_lights = {lamp};
    frame_.draws = {{ground_, white_}};
    ImageData img = draw();
    // Straight below the lamp: Lambert under lamp / (4 pi) candela at 1 unit, inside the range's smooth
    // window, times the exposure, tone mapped.
    float candela = lamp.intensity / (4.0f * glm::pi<float>());
    float window = std::pow(1.0f - std::pow(1.0f / (4.0f * 4.0f), 2.0f), 2.0f);
    float x = candela * window / glm::pi<float>() * exposure_from_ev100(kDefaultEv100);
    float mapped = std::clamp((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
    Rgba below = ground_at(img, 0.0f, 0.0f);
    EXPECT_NEAR(below.r, srgb8(mapped), 1);
    EXPECT_EQ(below.r, below.g);
    // Dimmer further away, nothing beyond its range.
    EXPECT_LT(ground_at(img, 1.5f, 0.0f).r, below.r);
    EXPECT_GT(ground_at(img, 1.5f, 0.0f).r, 0);
    EXPECT_EQ(ground_at(img, 3.0f, 2.0f), (Rgba{0, 0, 0, 255}));
    // Lights of zero intensity or range are ignored; a second lamp adds its light.
    frame_.point_lights.push_back({Color{}, 0.0f, 4.0f, 0.0f, {0, 1, 0}});
    frame_.point_lights.push_back({Color{}, 10000.0f, 0.0f, 0.0f, {0, 1, 0}});
    EXPECT_EQ(ground_at(draw(), 0.0f, 0.0f), below);
    frame_.point_lights.push_back(lamp);
    EXPECT_GT(ground_at(draw(), 0.0f, 0.0f).r, below.r);
}

TEST_F(PixelTest, TransparentSurfacesAreDrawnBackToFrontOverOpaqueOnes) {
    MeshId quad = mesh(make_plane(1.0f));
    DrawItem wall{quad, unlit(Color::srgb(0, 0, 1)), facing_camera(0.0f, 2.0f)};
    DrawItem far_red{quad, unlit(Color::from_linear(1, 0, 0, 0.5f), AlphaMode::Blend), facing_camera(1.0f)};
    DrawItem near_green{quad, unlit(Color::from_linear(0, 1, 0, 0.5f), AlphaMode::Blend),
                        facing_camera(2.0f)};
    // Whatever the list order: blue, then red over it, then green over both (blending in linear light).
    for (bool near_first : {true, false}) {
        frame_.draws =
            near_first ? std::vector{near_green, wall, far_red} : std::vector{far_red, wall, near_green};
        Rgba c = at(draw(), 32, 32);
        EXPECT_NEAR(c.r, srgb8(0.25f), 1) << near_first;
        EXPECT_NEAR(c.g, srgb8(0.5f), 1) << near_first;
        EXPECT_NEAR(c.b, srgb8(0.25f), 1) << near_first;
    }
}

TEST_F(PixelTest, FragmentExtensionReplacesOnlyTheFragmentStage) {
    auto ext = r().add_fragment_extension({"shaders/swap.glsl", R"(
void main() {
    vec4 base = standard_base_color();
    out_color = vec4(base.bgr, 1.0);
}
)"});
    ASSERT_TRUE(ext.ok()) << ext.error();
    shaders_.push_back(ext.value());
    auto m =
        r().add_extended_material({.base = {.base_color = Color::srgb(1, 0.5f, 0)}, .fragment = ext.value()});
    ASSERT_TRUE(m.ok()) << m.error();
    materials_.push_back(m.value());
    MeshId cube = mesh(make_cuboid(glm::vec3(0.5f)));
    frame_.draws = {{cube, m.value()}};
    ImageData img = draw();
    Rgba swapped = at(img, 32, 32);
    EXPECT_EQ(swapped.r, 0) << "the material's colour, channels swapped";
    EXPECT_NEAR(swapped.g, 128, 1);
    EXPECT_EQ(swapped.b, 255);
    EXPECT_EQ(at(img, 2, 2), clear_rgba) << "placed by the standard vertex stage";

    // The standard material's data reaches it: a change of base colour shows.
    r().update_extended_material(m.value(),
                                 {.base = {.base_color = Color::srgb(0, 0, 1)}, .fragment = ext.value()});
    EXPECT_EQ(at(draw(), 32, 32), (Rgba{255, 0, 0, 255}));
}

TEST_F(PixelTest, ShaderFilesWithErrorsOrOfTheWrongKindAreRefused) {
    auto bad = r().add_fragment_extension({"shaders/broken.glsl", "void main() { out_color = nonsense; }"});
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("shaders/broken.glsl"), std::string::npos) << bad.error();
    auto no_stages = r().add_material_shader({"shaders/empty.glsl", "void helper() {}"});
    EXPECT_FALSE(no_stages.ok());
    auto ext = r().add_fragment_extension({"shaders/plain.glsl", "void main() { out_color = vec4(1.0); }"});
    ASSERT_TRUE(ext.ok()) << ext.error();
    shaders_.push_back(ext.value());
    EXPECT_FALSE(r().add_custom_material({.shader = ext.value()}).ok()) << "an extension has no vertex stage";
    EXPECT_FALSE(r().add_extended_material({.fragment = ShaderId{9999}}).ok());
}

// A material shader with the water's bindings: a 2D texture, a sampler and a small uniform block.
const char* tinted_texture_glsl = R"(
#ifdef VERTEX
layout(location = 0) out vec2 uv;
void main() {
    uv = in_uv;
    gl_Position = view.view_proj * (draw.model * vec4(in_position, 1.0));
}
#endif
#ifdef FRAGMENT
layout(set = 1, binding = 0) uniform texture2D tex;
layout(set = 1, binding = 1) uniform sampler smp;
layout(set = 1, binding = 2) uniform Params { vec4 tint; } params;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
    color = texture(sampler2D(tex, smp), uv) * params.tint;
}
#endif
)";

// One without bindings, blended (the camp fire's kind).
const char* glow_glsl = R"(
#ifdef VERTEX
void main() { gl_Position = view.view_proj * (draw.model * vec4(in_position, 1.0)); }
#endif
#ifdef FRAGMENT
layout(location = 0) out vec4 color;
void main() { color = vec4(1.0, 0.0, 0.0, 0.5); }
#endif
)";

TEST_F(PixelTest, CustomMaterialsReadTheirImageAndUniform) {
    ImageData texels = ImageData::solid(2, 2, 0, 0, 0);
    const uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::copy(std::begin(rgba), std::end(rgba), texels.rgba.begin());
    auto tex = r().add_texture(texels, {.linear = false, .repeat = false});
    ASSERT_TRUE(tex.ok());
    textures_.push_back(tex.value());
    auto shader = r().add_material_shader({"shaders/tinted.glsl", tinted_texture_glsl});
    ASSERT_TRUE(shader.ok()) << shader.error();
    shaders_.push_back(shader.value());
    const float tint[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    CustomMaterial desc{.shader = shader.value(), .texture = tex.value()};
    desc.uniform.resize(sizeof tint);
    std::memcpy(desc.uniform.data(), tint, sizeof tint);
    auto m = r().add_custom_material(desc);
    ASSERT_TRUE(m.ok()) << m.error();
    materials_.push_back(m.value());

    view_.camera_world = look_at_transform({0, 5, 0}, {0, 0, 0}, {0, 0, -1});
    frame_.draws = {{mesh(make_plane(3.0f)), m.value()}};
    ImageData img = draw();
    // Linear 0.5 as the driver writes it into the sRGB target.
    const int half = 187;
    EXPECT_EQ(at(img, 16, 16), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(img, 48, 16), (Rgba{0, half, 0, 255}));
    EXPECT_EQ(at(img, 16, 48), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(img, 48, 48), (Rgba{255, half, 255, 255}));

    // A new uniform value is used by the next frame.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    std::memcpy(desc.uniform.data(), green, sizeof green);
    r().update_custom_material(m.value(), desc);
    EXPECT_EQ(at(draw(), 48, 48), (Rgba{0, 255, 0, 255}));

    // No bindings at all, blended over an opaque wall.
    auto glow = r().add_material_shader({"shaders/glow.glsl", glow_glsl});
    ASSERT_TRUE(glow.ok()) << glow.error();
    shaders_.push_back(glow.value());
    auto glow_mat = r().add_custom_material(
        {.shader = glow.value(), .alpha_mode = AlphaMode::Blend, .cull_mode = CullMode::None});
    ASSERT_TRUE(glow_mat.ok());
    materials_.push_back(glow_mat.value());
    MeshId quad = mesh(make_plane(1.0f));
    view_.camera_world = look_at_transform({0, 0, 5}, {0, 0, 0});
    frame_.draws = {{quad, glow_mat.value(), facing_camera(1.0f)},
                    {quad, unlit(Color::srgb(0, 0, 1)), facing_camera(0.0f, 2.0f)}};
    Rgba c = at(draw(), 32, 32);
    EXPECT_NEAR(c.r, half, 1);
    EXPECT_EQ(c.g, 0);
    EXPECT_NEAR(c.b, half, 1);

    // Once its image is gone the material is not drawn.
    r().remove_texture(tex.value());
    textures_.clear();
    view_.camera_world = look_at_transform({0, 5, 0}, {0, 0, 0}, {0, 0, -1});
    frame_.draws = {{quad, m.value()}};
    EXPECT_EQ(at(draw(), 32, 32), clear_rgba);
}

TEST_F(PixelTest, RenderTargetPictureIsATextureForAnotherCamera) {
    auto small = r().create_target(32, 32, TargetFormat::Bgra8Srgb);
    ASSERT_TRUE(small.ok()) << small.error();
    targets_.push_back(small.value());
    EXPECT_NE(small.value().value, 0u) << "0 stands for no target in image nodes";
    auto tex = r().target_texture(small.value());
    ASSERT_TRUE(tex.ok()) << tex.error();

    // The preview camera, far from the main one: a red cube on green, its own clear colour and depth
    // buffer. Its order is higher than the main camera's, yet it is drawn first since the main
    // camera shows its picture.
    ViewDesc preview;
    preview.target = small.value();
    preview.camera_world = look_at_transform({100, 0, 5}, {100, 0, 0});
    preview.clear = Color::srgb(0, 1, 0);
    preview.order = 5;
    MeshId cube = mesh(make_cuboid(glm::vec3(0.5f)));
    // The main camera: a quad showing the preview.
    view_.stands_for_window = true;
    frame_.draws = {{cube, unlit(Color::srgb(1, 0, 0)), glm::translate(glm::mat4(1), {100, 0, 0})},
                    {mesh(make_plane(1.0f)), material({.base_color_texture = tex.value(), .unlit = true}),
                     facing_camera(2.0f, 0.8f)}};
    frame_.views = {view_, preview};
    ASSERT_TRUE(r().render(frame_).ok());
    auto img = r().read_target(target_);
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(at(img.value(), 32, 32), (Rgba{255, 0, 0, 255})) << "the preview's cube";
    EXPECT_EQ(at(img.value(), 20, 20), (Rgba{0, 255, 0, 255})) << "the preview's clear colour";
    EXPECT_EQ(at(img.value(), 2, 2), clear_rgba);

    // Destroying the target takes its texture with it; materials fall back to white.
    r().destroy_target(small.value());
    targets_.clear();
    frame_.views = {view_};
    EXPECT_EQ(at(draw(), 20, 20), (Rgba{255, 255, 255, 255}));
}

}  // namespace
}  // namespace engine::render
