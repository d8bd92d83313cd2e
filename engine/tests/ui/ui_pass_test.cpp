// The UI pass on the software Vulkan driver, offscreen, checked pixel by pixel.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/ecs/ecs.hpp"
#include "engine/render/image.hpp"
#include "engine/render/vk_objects.hpp"
#include "engine/tests/ui/nodes.hpp"
#include "engine/tests/ui/test_font.hpp"
#include "engine/ui/ui_pass.hpp"
#include "engine/ui/ui_plugin.hpp"

namespace engine::ui {
namespace {

using ecs::Entity;
using Rgba = std::array<int, 4>;

using test_support::abs_box;

constexpr std::uint32_t W = 320, H = 180;

// Every earlier use of the image is waited for: the tests are about pixels, not narrow barriers.
void to_layout(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to) {
    render::image_barrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, from, to, render::kAnyStage,
                          render::kAnyAccess, render::kAnyStage, render::kAnyAccess);
}

// Leaves the image filled with `color`, in TRANSFER_DST_OPTIMAL layout.
void clear(VkCommandBuffer cmd, VkImage image, VkClearColorValue color) {
    to_layout(cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
}

class UiPassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Keeps the driver loaded to the end, so leak checkers do not see its one-time allocations.
        dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
        auto d = render::Device::create({.validation = true});
        ASSERT_TRUE(d) << d.error();
        device_ = d->release();
    }
    static void TearDownTestSuite() { delete device_; }

    void SetUp() override {
        alloc_ = std::make_unique<render::Allocator>(device_->physical(), device_->device(), 8ull << 20);
        VkDevice dev = device_->device();
        target_ = render::create_image(dev, *alloc_, W, H, VK_FORMAT_R8G8B8A8_SRGB,
                                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                           VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                       VK_IMAGE_ASPECT_COLOR_BIT);
        readback_ = render::create_buffer(dev, *alloc_, W * H * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
        assets_ = std::filesystem::temp_directory_path() / "ui_pass_test_assets";
        std::filesystem::create_directories(assets_ / "textures");
        auto pass = UiPass::create(*device_, VK_FORMAT_R8G8B8A8_SRGB, assets_.string());
        ASSERT_TRUE(pass) << pass.error();
        pass_ = std::move(*pass);
        app_.add_plugin(UiPlugin{test_support::dejavu_path()});
        app_.world().resource_mut<UiViewport>().size = {float(W), float(H)};
    }
    void TearDown() override {
        pass_.reset();
        VkDevice dev = device_->device();
        vkDeviceWaitIdle(dev);
        render::destroy_buffer(dev, *alloc_, readback_);
        render::destroy_image(dev, *alloc_, target_);
        if (extra_.image) render::destroy_image(dev, *alloc_, extra_);
        alloc_.reset();
        EXPECT_EQ(device_->validation_message_count(), 0u) << device_->last_validation_message();
    }

    // Lays the UI out, clears the picture to black as a 3D pass would leave it, draws the UI over it
    // and reads it back.
    void draw(const TargetViews& targets = {}) {
        app_.update();
        const UiFont& font = app_.world().resource<UiFont>();
        pass_->prepare(app_.world().resource<UiDrawList>(), font.atlas.get(), targets);
        device_->submit_now([&](VkCommandBuffer cmd) {
            clear(cmd, target_.image, {{0, 0, 0, 1}});
            to_layout(cmd, target_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            pass_->record(cmd, target_.view, {W, H}, {float(W), float(H)});
            to_layout(cmd, target_.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy copy{};
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageExtent = {W, H, 1};
            vkCmdCopyImageToBuffer(cmd, target_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_.buffer,
                                   1, &copy);
        });
    }
    Rgba at(int x, int y) const {
        const auto* p =
            static_cast<const std::uint8_t*>(readback_.alloc.mapped) + (std::size_t(y) * W + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    ecs::World& w() { return app_.world(); }

    static render::Device* device_;
    std::unique_ptr<render::Allocator> alloc_;
    render::Image target_, extra_;
    render::Buffer readback_;
    std::filesystem::path assets_;
    std::unique_ptr<UiPass> pass_;
    ecs::App app_;
};
render::Device* UiPassTest::device_ = nullptr;

const Rgba kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

TEST_F(UiPassTest, BoxesWithBordersAndRoundCorners) {
    Node box = abs_box(10, 10, 100, 50);
    box.border = UiRect::all(px(4));
    w().spawn(box, BackgroundColor{Color::srgb(1, 0, 0)}, BorderColor{Color::srgb(0, 0, 1)},
              BorderRadius::all(12));
    w().spawn(abs_box(150, 10, 48, 48), BackgroundColor{Color::srgb(0, 1, 0)}, BorderRadius::all(24));
    Node square = abs_box(220, 10, 30, 30);
    square.border = UiRect{px(1), px(2), px(3), px(4)};
    w().spawn(square, BackgroundColor{Color::transparent()}, BorderColor{Color::srgb(1, 1, 1)});
    draw();
    struct Probe {
        int x, y;
        Rgba want;
    };
    const Probe probes[] = {
        {60, 35, kRed},                        // inside
        {60, 11, kBlue},                       // top border
        {13, 35, kBlue},                       // left border
        {106, 35, kBlue},                      // right border
        {60, 59, kBlue},                       // bottom border, last row
        {60, 60, kBlack},                      // just below
        {10, 10, kBlack},                      // cut off by the corner radius
        {109, 59, kBlack},                     // other corner
        {174, 34, kGreen},                     // circle centre
        {151, 11, kBlack},                     // outside the circle, inside its box
        {195, 34, kGreen},                     // near the right edge of the circle, middle row
        {220, 20, kWhite},                     // square: left border 1 px
        {221, 20, kBlack},                     // transparent background shows what lies beneath
        {248, 20, kWhite},                     // right border 2 px
        {247, 20, kBlack}, {235, 36, kWhite},  // bottom border 4 px
        {235, 35, kBlack},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST_F(UiPassTest, TextIsDrawnFromTheAtlasInItsColour) {
    Entity t = w().spawn(abs_box(20, 20, 200, 60), Text{"Hi", 40, Color::srgb(1, 1, 1)});
    draw();
    const Rect r = w().get<ComputedNode>(t)->rect;
    int full = 0, partial = 0, stray = 0;
    for (int y = 0; y < int(H); ++y) {
        for (int x = 0; x < int(W); ++x) {
            const Rgba c = at(x, y);
            const bool inside = x >= r.min.x && x < r.max.x && y >= r.min.y && y < r.max.y;
            if (c == kWhite)
                ++full;
            else if (c != kBlack)
                ++partial;
            if (!inside && c != kBlack) ++stray;
            // Only grey levels: the text colour blended over black.
            EXPECT_TRUE(c[0] == c[1] && c[1] == c[2]) << x << "," << y;
        }
    }
    EXPECT_GT(full, 200);
    EXPECT_GT(partial, 10);
    EXPECT_EQ(stray, 0);
    // The "H" crossbar: the middle of the first glyph's left stem is covered.
    const Rgba stem = at(int(r.min.x) + 5, int(r.min.y) + 24);
    EXPECT_EQ(stem, kWhite);
}

TEST_F(UiPassTest, ImageFromFileAndFromARenderTarget) {
    ASSERT_TRUE(render::write_png((assets_ / "textures/green.png").string(),
                                  render::ImageData::solid(4, 4, 0, 255, 0)));
    w().spawn(abs_box(10, 10, 40, 40), ImageNode{"textures/green.png", 0, Color::white()});
    w().spawn(abs_box(60, 10, 40, 40), ImageNode{"textures/green.png", 0, Color::srgb(1, 0, 0)});
    w().spawn(abs_box(110, 10, 40, 40), ImageNode{"", 9, Color::white()});
    w().spawn(abs_box(160, 10, 40, 40), ImageNode{"textures/missing.png", 0, Color::white()});

    // A picture rendered elsewhere: here simply cleared to blue.
    VkDevice dev = device_->device();
    extra_ = render::create_image(dev, *alloc_, 16, 16, VK_FORMAT_R8G8B8A8_SRGB,
                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                  VK_IMAGE_ASPECT_COLOR_BIT);
    device_->submit_now([&](VkCommandBuffer cmd) {
        clear(cmd, extra_.image, {{0, 0, 1, 1}});
        to_layout(cmd, extra_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
    draw([&](std::uint64_t id) -> std::optional<VkImageView> {
        if (id == 9) return extra_.view;
        return std::nullopt;
    });
    EXPECT_EQ(at(30, 30), kGreen);
    EXPECT_EQ(at(10, 10), kGreen);
    EXPECT_EQ(at(50, 30), kBlack);
    EXPECT_EQ(at(80, 30), kBlack);  // green tinted red: nothing left
    EXPECT_EQ(at(130, 30), kBlue);
    EXPECT_EQ(at(180, 30), kBlack);
    ASSERT_EQ(pass_->image_errors().size(), 1u);
    EXPECT_EQ(pass_->image_errors()[0].rfind("cannot load image \"textures/missing.png\"", 0), 0u);
}

TEST_F(UiPassTest, ScrolledListIsClippedToItsBox) {
    Node list = abs_box(20, 20, 100, 100);
    list.flex_direction = FlexDirection::Column;
    list.overflow = {OverflowAxis::Clip, OverflowAxis::Scroll};
    Entity scroller = w().spawn(list, ScrollPosition{{0, 25}});
    const Color colours[] = {Color::srgb(1, 0, 0), Color::srgb(0, 1, 0), Color::srgb(0, 0, 1),
                             Color::srgb(1, 1, 1)};
    for (const Color& c : colours) {
        Node row;
        row.height = px(40);
        row.flex_shrink = 0;
        row.margin.left = px(-10);  // reaches out of the list on the left: clipped too
        Entity r = w().spawn(row, BackgroundColor{c});
        w().set_parent(r, scroller);
    }
    draw();
    EXPECT_EQ(at(50, 19), kBlack);  // above the list: the scrolled-off part of row 0
    EXPECT_EQ(at(50, 20), kRed);    // rows start at 20 - 25
    EXPECT_EQ(at(50, 34), kRed);
    EXPECT_EQ(at(50, 35), kGreen);
    EXPECT_EQ(at(50, 75), kBlue);
    EXPECT_EQ(at(50, 115), kWhite);
    EXPECT_EQ(at(50, 119), kWhite);
    EXPECT_EQ(at(50, 120), kBlack);  // below the list
    EXPECT_EQ(at(19, 50), kBlack);   // the negative margin is clipped away
    EXPECT_EQ(at(20, 50), kGreen);
}

TEST_F(UiPassTest, GlobalZIndexOrdersTwoRoots) {
    w().spawn(abs_box(10, 10, 60, 60), BackgroundColor{Color::srgb(1, 0, 0)}, GlobalZIndex{1});
    w().spawn(abs_box(40, 40, 60, 60), BackgroundColor{Color::srgb(0, 0, 1)});
    w().spawn(abs_box(200, 10, 60, 60), BackgroundColor{Color::srgba(0, 1, 0, 0.5f)});
    draw();
    EXPECT_EQ(at(50, 50), kRed);  // drawn later despite being spawned first
    EXPECT_EQ(at(90, 90), kBlue);
    // Half-transparent green over black: blended in linear light, stored as sRGB.
    EXPECT_EQ(at(230, 40), (Rgba{0, 187, 0, 255}));
}

}  // namespace
}  // namespace engine::ui
