#pragma once
// The window's swapchain: images, present mode, recreation on resize and on vsync changes.
#include "engine/render/result.hpp"
#include "engine/render/vk.hpp"

#include <vector>

namespace engine::render {

struct Swapchain {
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{0, 0};
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
    std::vector<VkImage> images;
    std::vector<VkImageView> views;
    std::vector<VkSemaphore> render_done;  // one per image: signalled by the frame drawing into it
};

// Vsync: FIFO (relaxed when offered); without: IMMEDIATE, else MAILBOX, else FIFO.
VkPresentModeKHR choose_present_mode(VkPhysicalDevice physical, VkSurfaceKHR surface, bool vsync);

// (Re)creates the swapchain for the surface's current extent, falling back to `wanted` when the
// surface leaves it to us. `old` is retired and destroyed. An extent of zero leaves no swapchain.
Result<bool> create_swapchain(VkPhysicalDevice physical, VkDevice device, VkSurfaceKHR surface,
                              VkExtent2D wanted, bool vsync, Swapchain& sc);
void destroy_swapchain(VkDevice device, Swapchain& sc);

}  // namespace engine::render
