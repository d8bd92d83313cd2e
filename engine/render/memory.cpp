/*
 * Carves buffers and images out of large device-memory blocks, kept in one list per memory type. A
 * request picks a type, takes the first free range that fits in an existing block, and otherwise
 * allocates a new block. The create functions make the Vulkan object first, since its requirements
 * decide the memory, then allocate and bind; the destroy functions undo this in reverse. An
 * allocation remembers its type and block index, so a block's slot must keep its position for as
 * long as the block lives.
 */
#include "engine/render/memory.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace engine::render {

Allocator::Allocator(VkPhysicalDevice physical, VkDevice device, VkDeviceSize block_size)
    : device_(device), block_size_(block_size) {
    vkGetPhysicalDeviceMemoryProperties(physical, &props_);
    blocks_.resize(props_.memoryTypeCount);
}

// Frees the blocks even when allocations are still outstanding, so buffers and images must be
// destroyed first and the device must still exist.
Allocator::~Allocator() {
    for (auto& per_type : blocks_)
        for (auto& b : per_type)
            if (b) vkFreeMemory(device_, b->memory, nullptr);
}

size_t Allocator::block_count() const {
    size_t n = 0;
    for (auto& per_type : blocks_)
        for (auto& b : per_type)
            n += b ? 1 : 0;
    return n;
}

// Picks the lowest type index that is allowed by `bits` and has every flag in `flags`; -1 when
// there is none.
int Allocator::find_type(uint32_t bits, VkMemoryPropertyFlags flags) const {
    for (uint32_t i = 0; i < props_.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (props_.memoryTypes[i].propertyFlags & flags) == flags) return int(i);
    return -1;
}

// Rounds up by integer division, so `a` need not be a power of two: v = 300, a = 256 gives 555 /
// 256 = 2, hence 512.
static VkDeviceSize align_up(VkDeviceSize v, VkDeviceSize a) {
    return (v + a - 1) / a * a;
}

Allocation Allocator::allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags required,
                               VkMemoryPropertyFlags preferred) {
    int type = find_type(req.memoryTypeBits, required | preferred);
    // Preferred flags are only a wish: when no type has them all, the required ones alone decide.
    if (type < 0) type = find_type(req.memoryTypeBits, required);
    if (type < 0) return {};
    bool host = props_.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    // Alignment also covers bufferImageGranularity for mixed linear/optimal neighbours.
    VkDeviceSize align = std::max<VkDeviceSize>(req.alignment, 256);

    auto& list = blocks_[type];
    auto try_block = [&](uint32_t index) -> Allocation {
        Block& b = *list[index];
        for (auto it = b.free_ranges.begin(); it != b.free_ranges.end(); ++it) {
            // Example: free range 300 of size 1000, alignment 256, request 200. The start becomes
            // 512, and the range splits into 300 (size 212) in front and 712 (size 588) behind, so
            // the alignment gap stays usable.
            VkDeviceSize start = align_up(it->first, align);
            VkDeviceSize end = it->first + it->second;
            if (start + req.size > end) continue;
            // Copied before the erase, which invalidates `it`.
            VkDeviceSize range_off = it->first;
            b.free_ranges.erase(it);
            if (start > range_off) b.free_ranges[range_off] = start - range_off;
            if (start + req.size < end) b.free_ranges[start + req.size] = end - (start + req.size);
            Allocation a;
            a.memory = b.memory;
            a.offset = start;
            a.size = req.size;
            a.mapped = b.mapped ? static_cast<char*>(b.mapped) + start : nullptr;
            a.block = index;
            a.type = uint32_t(type);
            in_use_ += req.size;
            return a;
        }
        return {};
    };
    // Slots of blocks given back to the driver are null and are skipped here.
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i])
            if (Allocation a = try_block(i)) return a;

    auto block = std::make_unique<Block>();
    // A request larger than the usual block size gets a block of its own, rounded up to the
    // alignment. Offset 0 is aligned for any request, so the final try_block on the new block
    // finds room.
    block->size = std::max(block_size_, align_up(req.size, align));
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = block->size;
    ai.memoryTypeIndex = uint32_t(type);
    if (vkAllocateMemory(device_, &ai, nullptr, &block->memory) != VK_SUCCESS) {
        spdlog::error("[render] out of device memory allocating {} bytes", block->size);
        return {};
    }
    // Mapped once as a whole, because Vulkan forbids mapping memory that is already mapped; each
    // allocation's pointer is this base plus its offset.
    if (host) vkMapMemory(device_, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped);
    block->free_ranges[0] = block->size;
    uint32_t index = uint32_t(list.size());
    // Reuses a null slot before growing the list, so the indices held by live allocations are not
    // disturbed.
    for (uint32_t i = 0; i < list.size(); ++i)
        if (!list[i]) {
            index = i;
            break;
        }
    if (index == list.size()) list.emplace_back();
    list[index] = std::move(block);
    return try_block(index);
}

// Does nothing for an empty allocation and empties `a` at the end, so freeing the same object
// twice is harmless. Copies are not reset: free only one of them.
void Allocator::free(Allocation& a) {
    if (!a) return;
    Block& b = *blocks_[a.type][a.block];
    VkDeviceSize off = a.offset, size = a.size;
    // Merge with the following and the preceding free range.
    auto next = b.free_ranges.lower_bound(off);
    // Example: with free ranges 0 (size 256) and 512 (size 256), freeing 256 to 512 first absorbs
    // the following range (size 512), then the preceding one, leaving a single range at 0 of size
    // 768.
    if (next != b.free_ranges.end() && next->first == off + size) {
        size += next->second;
        // The iterator returned by erase keeps std::prev below pointing at the range before the
        // freed one.
        next = b.free_ranges.erase(next);
    }
    if (next != b.free_ranges.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == off) {
            off = prev->first;
            size += prev->second;
            b.free_ranges.erase(prev);
        }
    }
    b.free_ranges[off] = size;
    // Subtracts the allocation's own size, as `size` may have grown by merging.
    in_use_ -= a.size;
    // Give an entirely free block back to the driver.
    if (b.free_ranges.size() == 1 && b.free_ranges.begin()->second == b.size) {
        vkFreeMemory(device_, b.memory, nullptr);
        // Only the slot is cleared, not removed, since erasing it would shift the block indices of
        // other allocations. `b` dangles from here on.
        blocks_[a.type][a.block].reset();
    }
    a = {};
}

Buffer create_buffer(VkDevice device, Allocator& allocator, VkDeviceSize size, VkBufferUsageFlags usage,
                     bool host_visible) {
    Buffer b;
    b.size = size;
    VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device, &ci, nullptr, &b.buffer) != VK_SUCCESS) return {};
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, b.buffer, &req);
    // Coherent memory lets CPU writes reach the device without explicit flushes.
    b.alloc = host_visible ? allocator.allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                         VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)
                           : allocator.allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!b.alloc) {
        vkDestroyBuffer(device, b.buffer, nullptr);
        return {};
    }
    vkBindBufferMemory(device, b.buffer, b.alloc.memory, b.alloc.offset);
    return b;
}

// Also accepts an empty buffer, and resets `b` so no stale handles remain.
void destroy_buffer(VkDevice device, Allocator& allocator, Buffer& b) {
    if (b.buffer) vkDestroyBuffer(device, b.buffer, nullptr);
    allocator.free(b.alloc);
    b = {};
}

Image create_image(VkDevice device, Allocator& allocator, uint32_t width, uint32_t height, VkFormat format,
                   VkImageUsageFlags usage, VkImageAspectFlags aspect) {
    // Zero layers selects the plain 2D view; passing 1 would give an array view with one layer,
    // which is a different type to shaders.
    return create_image_layers(device, allocator, width, height, 0, format, usage, aspect);
}

Image create_image_layers(VkDevice device, Allocator& allocator, uint32_t width, uint32_t height,
                          uint32_t layers, VkFormat format, VkImageUsageFlags usage,
                          VkImageAspectFlags aspect) {
    Image img;
    img.format = format;
    img.width = width;
    img.height = height;
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {width, height, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = std::max(layers, 1u);
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    // The contents start undefined, so the image needs a layout transition before its first use.
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(device, &ci, nullptr, &img.image) != VK_SUCCESS) return {};
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, img.image, &req);
    img.alloc = allocator.allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!img.alloc) {
        vkDestroyImage(device, img.image, nullptr);
        return {};
    }
    vkBindImageMemory(device, img.image, img.alloc.memory, img.alloc.offset);
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = img.image;
    vi.viewType = layers == 0 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    vi.format = format;
    // One mip level and all layers, with at least one layer even for the plain 2D case.
    vi.subresourceRange = {aspect, 0, 1, 0, std::max(layers, 1u)};
    vkCreateImageView(device, &vi, nullptr, &img.view);
    return img;
}

// The view goes before its image, and the image before the memory range that may be handed out
// again.
void destroy_image(VkDevice device, Allocator& allocator, Image& img) {
    if (img.view) vkDestroyImageView(device, img.view, nullptr);
    if (img.image) vkDestroyImage(device, img.image, nullptr);
    allocator.free(img.alloc);
    img = {};
}

}  // namespace engine::render
