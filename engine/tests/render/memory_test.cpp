#include "engine/tests/render/gpu_fixture.hpp"

#include "engine/render/memory.hpp"

namespace engine::render {
namespace {

using MemoryTest = testing::GpuTest;

TEST_F(MemoryTest, SubAllocationsShareABlockAndFreeRangesMerge) {
    Device& d = r().device();
    Allocator a(d.physical(), d.device(), 1 << 20);
    VkMemoryRequirements req{4096, 256, ~0u};
    std::vector<Allocation> allocs;
    for (int i = 0; i < 8; ++i) {
        allocs.push_back(a.allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT));
        ASSERT_TRUE(allocs.back());
        ASSERT_NE(allocs.back().mapped, nullptr);
    }
    EXPECT_EQ(a.block_count(), 1u);
    for (size_t i = 1; i < allocs.size(); ++i)
        EXPECT_GE(allocs[i].offset, allocs[i - 1].offset + 4096);
    // Free every other one, then the rest: the block is whole again and goes back to the driver.
    for (size_t i = 0; i < allocs.size(); i += 2)
        a.free(allocs[i]);
    Allocation big = a.allocate({8192, 256, ~0u}, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    ASSERT_TRUE(big);
    EXPECT_GE(big.offset, allocs.back().offset + 4096);  // no gap of 8 KiB among the holes
    a.free(big);
    for (size_t i = 1; i < allocs.size(); i += 2)
        a.free(allocs[i]);
    EXPECT_EQ(a.bytes_in_use(), 0u);
    EXPECT_EQ(a.block_count(), 0u);
    // A request larger than a block gets a block of its own.
    Allocation huge = a.allocate({3 << 20, 256, ~0u}, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    EXPECT_TRUE(huge);
    a.free(huge);
    // No memory type allowed: an empty allocation, not a crash.
    EXPECT_FALSE(a.allocate({16, 1, 0u}, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT));
}

}  // namespace
}  // namespace engine::render

namespace engine::render {
namespace {

using ValidationTest = testing::GpuTest;

// The harness itself: a misuse of the API is seen and counted, so clean runs mean something.
TEST_F(ValidationTest, MisuseIsCounted) {
    uint32_t seen = r().validation_message_count();
    VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    ci.size = 0;  // invalid
    ci.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    VkBuffer b = VK_NULL_HANDLE;
    vkCreateBuffer(r().device().device(), &ci, nullptr, &b);
    if (b) vkDestroyBuffer(r().device().device(), b, nullptr);
    EXPECT_GT(r().validation_message_count(), seen);
    before_ = r().validation_message_count();
}

}  // namespace
}  // namespace engine::render
