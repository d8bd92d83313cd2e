/*
 * Sets up a renderer test with its own 64 by 64 target, a camera and a frame description that the
 * test edits and then renders. A test fills frame_.draws with ids from mesh() and material(),
 * calls draw(), and compares pixels through at(). Those two helpers record their ids so that
 * TearDown can remove them; an id made directly on the renderer has to be added to the matching
 * list or removed by the test. view_ and frame_ keep their state between draws, so a test changes
 * just what differs.
 */
#pragma once
// An offscreen target with a camera on +Z looking at the origin, and helpers to draw into it and read
// pixels back.
#include "engine/tests/render/gpu_fixture.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <ostream>

namespace engine::render::testing {

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
inline Rgba at(const ImageData& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}
// Example: linear 0.5 encodes to about 0.735, which gives 188.
inline int srgb8(float linear) {
    return int(std::lround(linear_to_srgb(linear) * 255.0f));
}

constexpr uint32_t kSize = 64;
// The clear colour from SetUp as bytes: 0.2 * 255 = 51, 0.4 * 255 = 102, 0.6 * 255 = 153.
inline const Rgba clear_rgba{51, 102, 153, 255};

class PixelTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        auto t = r().create_target(kSize, kSize);
        ASSERT_TRUE(t.ok()) << t.error();
        target_ = t.value();
        view_.target = target_;
        view_.camera_world = look_at_transform({0, 0, 5}, {0, 0, 0});
        view_.clear = Color::srgb(0.2f, 0.4f, 0.6f);
        frame_.ambient = {Color{}, 0.0f};
    }
    void TearDown() override {
        for (auto m : meshes_)
            r().remove_mesh(m);
        for (auto m : materials_)
            r().remove_material(m);
        for (auto t : textures_)
            r().remove_texture(t);
        for (auto s : shaders_)
            r().remove_shader(s);
        for (auto t : targets_)
            r().destroy_target(t);
        r().destroy_target(target_);
        GpuTest::TearDown();
    }
    MeshId mesh(const MeshData& data) {
        auto m = r().add_mesh(data);
        EXPECT_TRUE(m.ok()) << m.error();
        meshes_.push_back(m.value());
        return m.value();
    }
    MaterialId material(StandardMaterial m) {
        materials_.push_back(r().add_material(m));
        return materials_.back();
    }
    MaterialId unlit(Color c, AlphaMode alpha = AlphaMode::Opaque) {
        return material({.base_color = c, .alpha_mode = alpha, .unlit = true});
    }
    ImageData draw(FrameStats* stats = nullptr) {
        // Replaces the view list on every call, so edits to view_ take effect but views a test put
        // there itself are lost.
        frame_.views = {view_};
        auto s = r().render(frame_);
        EXPECT_TRUE(s.ok()) << s.error();
        if (stats && s.ok()) *stats = s.value();
        auto img = r().read_target(target_);
        EXPECT_TRUE(img.ok()) << img.error();
        return img.ok() ? img.value() : ImageData::solid(kSize, kSize, 0, 0, 0, 0);
    }
    // A quad facing +Z (towards the default camera), half size s, at depth z.
    glm::mat4 facing_camera(float z, float s = 1.0f) {
        // Applied right to left: scale, turn the +Y face to +Z, then move, so z is not scaled by
        // s.
        return glm::scale(
            glm::rotate(glm::translate(glm::mat4(1), {0, 0, z}), glm::radians(90.0f), {1, 0, 0}),
            glm::vec3(s));
    }

    TargetId target_;
    ViewDesc view_;
    FrameDesc frame_;
    std::vector<MeshId> meshes_;
    std::vector<MaterialId> materials_;
    std::vector<TextureId> textures_;
    std::vector<ShaderId> shaders_;
    std::vector<TargetId> targets_;
};

}  // namespace engine::render::testing
