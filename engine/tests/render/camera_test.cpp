/*
 * Checks the camera maths on the CPU alone, with expected values worked out by hand from simple
 * geometry. Most cases use an eye at z = 5 looking at the origin through a 320 x 180 viewport.
 * Points are projected to pixels, pixels are turned back into rays, and the same view-projection
 * matrix yields the frustum that boxes are tested against.
 */
#include "engine/render/camera.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace engine::render {
namespace {

CameraView front_camera() {
    return {look_at_transform({0, 0, 5}, {0, 0, 0}), PerspectiveProjection{}, {320, 180}};
}

TEST(CameraTest, KnownPointsProjectToKnownPixels) {
    CameraView cam = front_camera();
    float half_h = std::tan(cam.projection.fov_y / 2) * 5.0f;  // visible half height at the origin's depth
    float half_w = half_h * 320.0f / 180.0f;
    struct Case {
        glm::vec3 world;
        glm::vec2 pixel;
    };
    // Pixel y grows downwards, so the top of the visible area (+half_h) lands on row 0. The last
    // case goes half way left and up: 160 - 80 = 80 and 90 - 45 = 45.
    const Case cases[] = {
        {{0, 0, 0}, {160, 90}},
        {{0, half_h, 0}, {160, 0}},
        {{0, -half_h, 0}, {160, 180}},
        {{half_w, 0, 0}, {320, 90}},
        {{-half_w / 2, half_h / 2, 0}, {80, 45}},
    };
    for (const Case& c : cases) {
        auto p = world_to_viewport(cam, c.world);
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->x, c.pixel.x, 1e-3) << c.world.x << "," << c.world.y;
        EXPECT_NEAR(p->y, c.pixel.y, 1e-3) << c.world.x << "," << c.world.y;
    }
}

TEST(CameraTest, PointsBehindOrBeyondTheCameraDoNotProject) {
    CameraView cam = front_camera();
    // One unit behind the eye, then exactly at the eye, where the perspective divide has no depth
    // to divide by, then past the far plane.
    EXPECT_FALSE(world_to_viewport(cam, {0, 0, 6}));
    EXPECT_FALSE(world_to_viewport(cam, {0, 0, 5}));
    EXPECT_FALSE(world_to_viewport(cam, {0, 0, -2000}));
    // The origin projected before, so only the empty viewport can make these two calls fail.
    cam.viewport_size = {0, 0};
    EXPECT_FALSE(world_to_viewport(cam, {0, 0, 0}));
    EXPECT_FALSE(viewport_to_world(cam, {0, 0}));
}

TEST(CameraTest, RayThroughAProjectedPointPassesThroughIt) {
    CameraView cam{
        look_at_transform({169.9f, 22.0f, 509.9f}, {160, 0, 500}), PerspectiveProjection{}, {1920, 1080}};
    const glm::vec3 points[] = {{160, 0, 500}, {155, 1, 497}, {170, 3, 505}, {158.5f, -0.5f, 502}};
    for (glm::vec3 p : points) {
        auto px = world_to_viewport(cam, p);
        ASSERT_TRUE(px);
        auto ray = viewport_to_world(cam, *px);
        ASSERT_TRUE(ray);
        EXPECT_NEAR(glm::length(ray->direction), 1.0f, 1e-5);
        glm::vec3 to_p = p - ray->origin;
        // With a unit direction, the dot product is the distance along the ray to the point
        // nearest p; what is left between that point and p is the ray's miss distance.
        float t = glm::dot(to_p, ray->direction);
        EXPECT_GT(t, 0.0f);
        EXPECT_LT(glm::length(ray->at(t) - p), 2e-3) << p.x << "," << p.y << "," << p.z;
    }
    // The centre ray looks where the camera looks and starts at the near plane.
    auto centre = viewport_to_world(cam, {960, 540});
    ASSERT_TRUE(centre);
    glm::vec3 forward = glm::normalize(glm::vec3(160, 0, 500) - glm::vec3(169.9f, 22.0f, 509.9f));
    EXPECT_NEAR(glm::dot(centre->direction, forward), 1.0f, 1e-5);
    EXPECT_NEAR(glm::length(centre->origin - cam.position()), 0.1f, 1e-3);
    EXPECT_LT(centre->direction.y, 0.0f);
}

TEST(CameraTest, FrustumKeepsBoxesThatTouchItAndDropsOthers) {
    CameraView cam = front_camera();
    Frustum f = Frustum::from_view_projection(cam.view_projection());
    auto box = [](glm::vec3 c, float h) { return Aabb{c - glm::vec3(h), c + glm::vec3(h)}; };
    EXPECT_TRUE(f.intersects(box({0, 0, 0}, 0.5f)));
    EXPECT_TRUE(f.intersects(box({0, 0, 0}, 100.0f)));  // camera inside the box
    EXPECT_FALSE(f.intersects(box({0, 0, 10}, 0.5f)));
    EXPECT_FALSE(f.intersects(box({50, 0, 0}, 0.5f)));
    EXPECT_FALSE(f.intersects(box({0, 0, -1100}, 0.5f)));
    // The box spans z = -998 to -994, so it must be kept although its centre lies beyond the
    // plane.
    EXPECT_TRUE(f.intersects(box({0, 0, -996}, 2.0f)));  // the far plane is at z = -995
}

TEST(CameraTest, TransformedBoxEnclosesTheRotatedCorners) {
    Aabb b{{-1, -2, -3}, {1, 2, 3}};
    // The rotation applies first, then the move. A quarter turn about y swaps the x and z half
    // extents, 1 and 3, so x spans 10 - 3 to 10 + 3 and z spans -1 to 1, while y is unchanged.
    glm::mat4 m = glm::rotate(glm::translate(glm::mat4(1), {10, 0, 0}), glm::radians(90.0f), {0, 1, 0});
    Aabb t = b.transformed(m);
    EXPECT_NEAR(t.min.x, 7.0f, 1e-4);
    EXPECT_NEAR(t.max.x, 13.0f, 1e-4);
    EXPECT_NEAR(t.min.z, -1.0f, 1e-4);
    EXPECT_NEAR(t.max.y, 2.0f, 1e-4);
}

}  // namespace
}  // namespace engine::render
