// Offscreen renders on the real driver, checked pixel by pixel.
#include "engine/tests/render/pixel_fixture.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace engine::render {
namespace {

using namespace testing;

TEST_F(PixelTest, ClearColourFillsTheTarget) {
    ImageData img = draw();
    // Steps of 9 visit 0, 9, ... 63, so the 8 by 8 samples include the outermost rows and columns
    // on every side.
    for (uint32_t y = 0; y < kSize; y += 9)
        for (uint32_t x = 0; x < kSize; x += 9)
            ASSERT_EQ(at(img, x, y), clear_rgba) << x << "," << y;
}

TEST_F(PixelTest, ColouredMeshCoversTheCentreOnly) {
    frame_.draws = {{mesh(make_cuboid(glm::vec3(0.5f))), unlit(Color::srgb(1, 0, 0))}};
    FrameStats stats;
    ImageData img = draw(&stats);
    EXPECT_EQ(stats.draws_submitted, 1u);
    EXPECT_EQ(at(img, 32, 32), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(img, 2, 2), clear_rgba);
    EXPECT_EQ(at(img, 61, 61), clear_rgba);
}

TEST_F(PixelTest, VertexColoursMultiplyTheBaseColour) {
    MeshData quad = make_plane(1.0f);
    // One colour for each of the plane's four vertices. Yellow (1, 1, 0) times green (0, 1, 0)
    // leaves green, so a result of yellow would mean the vertex colours were ignored.
    quad.colors.assign(4, glm::vec4(0, 1, 0, 1));
    frame_.draws = {{mesh(quad), unlit(Color::srgb(1, 1, 0)), facing_camera(0)}};
    EXPECT_EQ(at(draw(), 32, 32), (Rgba{0, 255, 0, 255}));
}

TEST_F(PixelTest, NearerSurfaceWinsWhateverTheDrawOrder) {
    MeshId quad = mesh(make_plane(1.0f));
    DrawItem far_red{quad, unlit(Color::srgb(1, 0, 0)), facing_camera(0.0f)};
    // Half size 0.5 at distance 4 spans 0.5 / 4 = 0.125 on screen, against 1 / 5 = 0.2 for the red
    // quad. The nearer quad therefore leaves a red border around it, and row 19 lies in that
    // border.
    DrawItem near_green{quad, unlit(Color::srgb(0, 1, 0)), facing_camera(1.0f, 0.5f)};
    for (bool near_first : {true, false}) {
        frame_.draws = near_first ? std::vector{near_green, far_red} : std::vector{far_red, near_green};
        ImageData img = draw();
        EXPECT_EQ(at(img, 32, 32), (Rgba{0, 255, 0, 255})) << "near first: " << near_first;
        // Outside the small green quad the red one shows.
        EXPECT_EQ(at(img, 32, 19), (Rgba{255, 0, 0, 255})) << "near first: " << near_first;
    }
}

TEST_F(PixelTest, MeshesOutsideTheFrustumAreCulled) {
    MeshId cube = mesh(make_cuboid(glm::vec3(0.5f)));
    MaterialId red = unlit(Color::srgb(1, 0, 0));
    frame_.draws = {{cube, red, glm::translate(glm::mat4(1), {0, 0, 10})},     // behind the camera
                    {cube, red, glm::translate(glm::mat4(1), {40, 0, 0})},     // far to the right
                    {cube, red, glm::translate(glm::mat4(1), {0, 0, -2000})},  // beyond the far plane
                    {cube, red, glm::translate(glm::mat4(1), {2.4f, 0, 0})}};  // partly inside: kept
    FrameStats stats;
    ImageData img = draw(&stats);
    EXPECT_EQ(stats.draws_culled, 3u);
    EXPECT_EQ(stats.draws_submitted, 1u);
    // The kept cube reaches into the picture at its right edge, so column 63 is red while the
    // centre, where no cube should show, keeps the clear colour.
    EXPECT_EQ(at(img, 32, 32), clear_rgba);
    EXPECT_EQ(at(img, 63, 32), (Rgba{255, 0, 0, 255}));
}

TEST_F(PixelTest, BlendedSurfaceMixesWithWhatIsBehindIt) {
    MeshId quad = mesh(make_plane(1.0f));
    DrawItem glass{quad, unlit(Color::srgb(1, 0, 0, 0.5f), AlphaMode::Blend), facing_camera(1.0f)};
    // At half size 2 and distance 5 the wall spans 0.4 on screen against 0.25 for the glass, so
    // there is wall behind every part of the glass.
    DrawItem wall{quad, unlit(Color::srgb(0, 0, 1)), facing_camera(0.0f, 2.0f)};
    // Listed first, the blended quad is still drawn after the opaque wall behind it.
    frame_.draws = {glass, wall};
    ImageData img = draw();
    Rgba c = at(img, 32, 32);
    // Blending happens on linear values: half of full red and half of full blue are 0.5 each,
    // stored as 188. Mixing the encoded bytes would give about 128 instead. Green must be 0, which
    // also shows that the glass mixed with the wall and not with the clear colour, whose green is
    // 102.
    int half = srgb8(0.5f);
    EXPECT_NEAR(c.r, half, 1);
    EXPECT_EQ(c.g, 0);
    EXPECT_NEAR(c.b, half, 1);
    // Opaque alpha mode ignores the colour's alpha.
    frame_.draws = {{quad, unlit(Color::srgb(1, 0, 0, 0.5f)), facing_camera(1.0f)}, wall};
    EXPECT_EQ(at(draw(), 32, 32), (Rgba{255, 0, 0, 255}));
}

TEST_F(PixelTest, UnlitIgnoresLightAndLitFollowsIt) {
    MeshId quad = mesh(make_plane(1.0f));
    MaterialId unlit_white = unlit(Color{});
    MaterialId lit_white = material({.base_color = Color{}, .perceptual_roughness = 1.0f});
    // Draws the same quad with the given material under whatever light frame_ holds at that
    // moment, so the light has to be changed before the call.
    auto centre = [&](MaterialId m) {
        frame_.draws = {{quad, m, facing_camera(0)}};
        return at(draw(), 32, 32);
    };
    // No light at all.
    frame_.sun.reset();
    EXPECT_EQ(centre(unlit_white), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(centre(lit_white), (Rgba{0, 0, 0, 255}));
    // A sun shining onto the quad, then one behind it.
    frame_.sun = DirectionalLight{Color{}, 10000.0f, {0, 0, -1}};
    Rgba front = centre(lit_white);
    EXPECT_EQ(centre(unlit_white), (Rgba{255, 255, 255, 255}));
    // The direction is the way the light travels. Towards -Z it comes from the camera's side and
    // strikes the quad's front; towards +Z it strikes the back, which leaves the visible side
    // black because ambient is still 0.
    frame_.sun->direction = {0, 0, 1};
    Rgba back = centre(lit_white);
    EXPECT_GT(front.r, 100);
    EXPECT_EQ(front.r, front.g);
    EXPECT_EQ(back, (Rgba{0, 0, 0, 255}));
    // Ambient light alone lights every side evenly.
    frame_.sun.reset();
    frame_.ambient = {Color{}, 300.0f};
    Rgba ambient = centre(lit_white);
    // The two bounds show that ambient light reaches the surface without saturating it, so the
    // value is a real shade and not a clipped one.
    EXPECT_GT(ambient.r, 0);
    EXPECT_LT(ambient.r, 255);
}

TEST_F(PixelTest, EmissiveShowsWithoutLight) {
    frame_.draws = {{mesh(make_plane(1.0f)),
                     material({.base_color = Color::srgb(0, 0, 0), .emissive = {4, 0, 0}}),
                     facing_camera(0)}};
    // With a black base colour and no ambient light, the red has to come from the emissive term.
    // Its 4 is above the 1 that a pixel can hold, so the test asks for a strong red rather than an
    // exact value.
    Rgba c = at(draw(), 32, 32);
    EXPECT_GT(c.r, 200);
    EXPECT_EQ(c.g, 0);
}

TEST_F(PixelTest, TextureIsSampledWithItsOrientation) {
    ImageData tex = ImageData::solid(2, 2, 0, 0, 0);
    // Row by row from the top: red, green, then blue, white. Nearest filtering and no repeat keep
    // the four colours unmixed, so the middle of each screen quadrant (16 or 48 on both axes)
    // shows one pure texel, and a flipped or swapped axis would put a wrong colour there.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::copy(std::begin(texels), std::end(texels), tex.rgba.begin());
    auto t = r().add_texture(tex, {.linear = false, .repeat = false});
    ASSERT_TRUE(t.ok()) << t.error();
    // Looking straight down on the plane, -Z up on screen: uv (0, 0) is the top-left corner.
    view_.camera_world = look_at_transform({0, 5, 0}, {0, 0, 0}, {0, 0, -1});
    frame_.draws = {{mesh(make_plane(3.0f)), material({.base_color_texture = t.value(), .unlit = true})}};
    ImageData img = draw();
    EXPECT_EQ(at(img, 16, 16), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(img, 48, 16), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(img, 16, 48), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(img, 48, 48), (Rgba{255, 255, 255, 255}));
    // This id was not put in textures_, so TearDown would not remove it.
    r().remove_texture(t.value());
}

TEST_F(PixelTest, CullModeDecidesWhichSideIsDrawn) {
    MeshId plane = mesh(make_plane(1.0f));  // faces +Y
    struct Case {
        glm::vec3 eye;
        CullMode cull;
        bool visible;
    };
    const Case cases[] = {
        {{0, 5, 0}, CullMode::Back, true},   {{0, -5, 0}, CullMode::Back, false},
        {{0, 5, 0}, CullMode::Front, false}, {{0, -5, 0}, CullMode::Front, true},
        {{0, -5, 0}, CullMode::None, true},
    };
    for (const Case& c : cases) {
        // The eye looks along the Y axis, so an up vector along Y would be parallel to the view
        // and could not fix the orientation; -Z is given instead.
        view_.camera_world = look_at_transform(c.eye, {0, 0, 0}, {0, 0, -1});
        frame_.draws = {
            {plane, material({.base_color = Color::srgb(1, 0, 0), .unlit = true, .cull_mode = c.cull})}};
        Rgba px = at(draw(), 32, 32);
        // From y 5 the camera sees the front of the plane, from y -5 its back. A case that expects
        // nothing accepts any pixel other than pure red.
        EXPECT_EQ(px == (Rgba{255, 0, 0, 255}), c.visible) << "eye y " << c.eye.y << " cull " << int(c.cull);
    }
}

TEST_F(PixelTest, ProjectedPointLandsOnItsMesh) {
    MeshId cube = mesh(make_cuboid(glm::vec3(0.2f)));
    glm::vec3 where{1.5f, -0.8f, -1.0f};
    frame_.draws = {{cube, unlit(Color::srgb(0, 1, 0)), glm::translate(glm::mat4(1), where)}};
    // Built from the same view_ that draw() renders, so the projected point and the picture share
    // one camera.
    auto cam = r().camera_view(view_);
    ASSERT_TRUE(cam);
    auto p = world_to_viewport(*cam, where);
    ASSERT_TRUE(p);
    EXPECT_GT(p->x, 32.0f);  // right of centre
    EXPECT_GT(p->y, 32.0f);  // below centre
    // Converting to uint32_t drops the fraction, which gives the pixel that contains the point.
    // The cube is centred on that point, so the pixel must be green.
    EXPECT_EQ(at(draw(), uint32_t(p->x), uint32_t(p->y)), (Rgba{0, 255, 0, 255}));
}

TEST_F(PixelTest, LaterCameraDrawsOverAnEarlierOneWithoutClearing) {
    frame_.draws = {{mesh(make_cuboid(glm::vec3(0.5f))), unlit(Color::srgb(1, 0, 0))}};
    ViewDesc overlay = view_;
    overlay.order = 1;
    overlay.clear.reset();
    overlay.camera_world = look_at_transform({3, 0, 5}, {3, 0, 0});  // sees the cube at its left edge
    // Listed in reverse on purpose: order 1 must make the overlay run second. The test calls
    // render() itself because draw() would replace the list with view_ alone.
    frame_.views = {overlay, view_};
    ASSERT_TRUE(r().render(frame_).ok());
    auto img = r().read_target(target_);
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(at(*img, 32, 32), (Rgba{255, 0, 0, 255}));  // first camera's picture kept
    EXPECT_EQ(at(*img, 62, 62), clear_rgba);
    // One timing for each of the two cameras plus a third entry, whose name is not checked.
    ASSERT_EQ(r().pass_timings().size(), 3u);
    EXPECT_EQ(r().pass_timings()[0].name, "render/camera0");
    EXPECT_EQ(r().pass_timings()[1].name, "render/camera1");
}

TEST_F(PixelTest, ScreenshotOfATargetIsAPng) {
    frame_.draws = {{mesh(make_cuboid(glm::vec3(0.5f))), unlit(Color::srgb(1, 0, 0))}};
    std::string path = ::testing::TempDir() + "render_shot.png";
    // A file left by an earlier run would let the open below succeed even if nothing was written.
    std::remove(path.c_str());
    r().request_screenshot(path, target_);
    draw();
    // The request is carried out by the render in draw(), so the results are read afterwards.
    // Taking them also empties the list: the second round below finds 2 results, not 3.
    auto results = r().take_screenshot_results();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok()) << results[0].error();
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(sig[1], 'P');
    // An unwritable path and a missing window are errors, not crashes.
    r().request_screenshot("/nonexistent-dir/x.png", target_);
    r().request_screenshot(path);
    draw();
    results = r().take_screenshot_results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].ok());
    EXPECT_FALSE(results[1].ok());
}

TEST_F(PixelTest, BadInputIsRejectedWithAText) {
    MeshData bad;
    bad.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Three positions allow indices 0 to 2, so 5 points past the end.
    bad.indices = {0, 1, 5};
    auto m = r().add_mesh(bad);
    ASSERT_FALSE(m.ok());
    EXPECT_NE(m.error().find("out of range"), std::string::npos);
    EXPECT_FALSE(r().add_mesh(MeshData{}).ok());
    EXPECT_FALSE(r().create_target(0, 10).ok());
    EXPECT_FALSE(r().add_texture(ImageData{}).ok());
    // Draws naming removed resources are skipped.
    MeshId gone = mesh(make_cuboid(glm::vec3(0.5f)));
    // mesh() has recorded this id, so TearDown calls remove_mesh on it a second time.
    r().remove_mesh(gone);
    frame_.draws = {{gone, unlit(Color::srgb(1, 0, 0))}};
    EXPECT_EQ(at(draw(), 32, 32), clear_rgba);
}

}  // namespace
}  // namespace engine::render
