#pragma once
// A small device-memory allocator: large blocks per memory type, first-fit sub-allocation,
// neighbours merged on free. Host-visible blocks stay mapped for their whole life.
#include "engine/render/vk.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace engine::render {

struct Allocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    void* mapped = nullptr;  // null unless host-visible
    uint32_t block = UINT32_MAX;
    uint32_t type = UINT32_MAX;
    explicit operator bool() const { return memory != VK_NULL_HANDLE; }
};

class Allocator {
public:
    Allocator(VkPhysicalDevice physical, VkDevice device, VkDeviceSize block_size = 64ull << 20);
    ~Allocator();
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // An empty allocation when no memory type fits or the device is out of memory.
    Allocation allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags required,
                        VkMemoryPropertyFlags preferred = 0);
    void free(Allocation& a);

    VkDeviceSize bytes_in_use() const { return in_use_; }
    size_t block_count() const;

private:
    struct Block {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkDeviceSize size = 0;
        void* mapped = nullptr;
        std::map<VkDeviceSize, VkDeviceSize> free_ranges;  // offset -> size
    };
    int find_type(uint32_t bits, VkMemoryPropertyFlags flags) const;

    VkDevice device_;
    VkPhysicalDeviceMemoryProperties props_{};
    VkDeviceSize block_size_;
    VkDeviceSize in_use_ = 0;
    std::vector<std::vector<std::unique_ptr<Block>>> blocks_;  // per memory type
};

struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    Allocation alloc;
    VkDeviceSize size = 0;
};

struct Image {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    Allocation alloc;
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t width = 0, height = 0;
};

// Host-visible buffers are mapped (`alloc.mapped`); device-local ones are filled by copies.
Buffer create_buffer(VkDevice device, Allocator& allocator, VkDeviceSize size, VkBufferUsageFlags usage,
                     bool host_visible);
void destroy_buffer(VkDevice device, Allocator& allocator, Buffer& b);

Image create_image(VkDevice device, Allocator& allocator, uint32_t width, uint32_t height, VkFormat format,
                   VkImageUsageFlags usage, VkImageAspectFlags aspect);
// An array of `layers` images seen through one 2D-array view (0 layers: a plain 2D image).
Image create_image_layers(VkDevice device, Allocator& allocator, uint32_t width, uint32_t height,
                          uint32_t layers, VkFormat format, VkImageUsageFlags usage,
                          VkImageAspectFlags aspect);
void destroy_image(VkDevice device, Allocator& allocator, Image& img);

}  // namespace engine::render
