#pragma once
// Headless renderer on whatever device the machine has (the software driver on CI), with
// validation layers on: any validation message fails the test that caused it.
#include "engine/render/renderer.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace engine::render::testing {

// Keeps the software driver loaded for the whole process so leak checkers see its one-time
// allocations as reachable.
inline const bool driver_pinned = [] {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    return true;
}();

class GpuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto r = Renderer::create({.validation = true});
        ASSERT_TRUE(r.ok()) << r.error();
        renderer_ = std::move(r.value()).release();
    }
    static void TearDownTestSuite() {
        delete renderer_;
        renderer_ = nullptr;
    }
    void SetUp() override { before_ = renderer_ ? renderer_->validation_message_count() : 0; }
    void TearDown() override {
        if (!renderer_) return;
        renderer_->wait_idle();
        EXPECT_EQ(renderer_->validation_message_count(), before_)
            << "validation: " << renderer_->device().last_validation_message();
    }
    Renderer& r() { return *renderer_; }

    static inline Renderer* renderer_ = nullptr;
    uint32_t before_ = 0;
};

}  // namespace engine::render::testing
