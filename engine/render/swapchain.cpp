/*
 * Builds and rebuilds the window's chain of presentable images, with one view and one semaphore
 * per image. Creation reads the surface's limits, drops the old per-image objects, picks format,
 * present mode and image count, then retires the old swapchain in favour of the new. The caller's
 * Swapchain holds the result and is the input of the next rebuild. Views and semaphores are
 * destroyed at once, so the GPU must have finished with them before a rebuild or teardown.
 */
#include "engine/render/swapchain.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace engine::render {

// FIFO is returned without a check because Vulkan requires it of every surface, so there is always
// a valid answer.
VkPresentModeKHR choose_present_mode(VkPhysicalDevice physical, VkSurfaceKHR surface, bool vsync) {
    uint32_t n = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &n, nullptr);
    std::vector<VkPresentModeKHR> modes(n);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &n, modes.data());
    auto has = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
    // Relaxed FIFO shows a late frame at once, which may tear, instead of holding it for the next
    // refresh.
    if (vsync)
        return has(VK_PRESENT_MODE_FIFO_RELAXED_KHR) ? VK_PRESENT_MODE_FIFO_RELAXED_KHR
                                                     : VK_PRESENT_MODE_FIFO_KHR;
    if (has(VK_PRESENT_MODE_IMMEDIATE_KHR)) return VK_PRESENT_MODE_IMMEDIATE_KHR;
    if (has(VK_PRESENT_MODE_MAILBOX_KHR)) return VK_PRESENT_MODE_MAILBOX_KHR;
    return VK_PRESENT_MODE_FIFO_KHR;
}

// The images belong to the swapchain, so their handles are only forgotten here. Views must go
// before the swapchain that owns their images, so both callers run this first.
static void destroy_views(VkDevice device, Swapchain& sc) {
    for (auto v : sc.views)
        vkDestroyImageView(device, v, nullptr);
    for (auto s : sc.render_done)
        vkDestroySemaphore(device, s, nullptr);
    sc.views.clear();
    sc.render_done.clear();
    sc.images.clear();
}

Result<bool> create_swapchain(VkPhysicalDevice physical, VkDevice device, VkSurfaceKHR surface,
                              VkExtent2D wanted, bool vsync, Swapchain& sc) {
    VkSurfaceCapabilitiesKHR caps;
    // Failing here leaves sc untouched, since nothing has been destroyed yet.
    if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &caps); r != VK_SUCCESS)
        return base::err(fmt::format("Cannot query the window surface ({}).", vk_result_name(r)));
    VkExtent2D extent = caps.currentExtent;
    // This value means the swapchain decides the surface's size. A wanted width of 5000 with a
    // maximum of 4096 gives 4096.
    if (extent.width == UINT32_MAX) {
        extent.width = std::clamp(wanted.width, caps.minImageExtent.width, caps.maxImageExtent.width);
        extent.height = std::clamp(wanted.height, caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    VkSwapchainKHR old = sc.swapchain;
    destroy_views(device, sc);
    sc.extent = extent;
    // The wanted size is tested too, because the clamp can lift a zero to the surface's minimum.
    if (extent.width == 0 || extent.height == 0 || wanted.width == 0 || wanted.height == 0) {
        if (old) vkDestroySwapchainKHR(device, old, nullptr);
        sc.swapchain = VK_NULL_HANDLE;
        sc.extent = {0, 0};
        return true;  // minimised: nothing to present to
    }

    uint32_t nf = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &nf, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(nf);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &nf, formats.data());
    if (formats.empty()) return base::err("The window surface offers no image format.");
    // An 8-bit sRGB format makes the hardware encode linear shader output on write; without one,
    // the first format offered is used.
    VkSurfaceFormatKHR chosen = formats[0];
    for (auto f : formats)
        if ((f.format == VK_FORMAT_B8G8R8A8_SRGB || f.format == VK_FORMAT_R8G8B8A8_SRGB) &&
            f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            chosen = f;
            break;
        }
    sc.format = chosen.format;
    sc.present_mode = choose_present_mode(physical, surface, vsync);

    // A maximum of 0 means no limit. A minimum of 2 gives 3 images and a minimum of 3 gives 4,
    // while a maximum of 2 cuts either back to 2.
    uint32_t count = std::max(caps.minImageCount + 1, 3u);
    if (caps.maxImageCount) count = std::min(count, caps.maxImageCount);
    VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.surface = surface;
    ci.minImageCount = count;
    ci.imageFormat = chosen.format;
    ci.imageColorSpace = chosen.colorSpace;
    ci.imageExtent = extent;
    ci.imageArrayLayers = 1;
    // Transfer source for screenshots.
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    // Without opaque support, x & -x keeps the lowest supported bit: 6 (binary 110) gives 2.
    ci.compositeAlpha =
        (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
            : VkCompositeAlphaFlagBitsKHR(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
    ci.presentMode = sc.present_mode;
    ci.clipped = VK_TRUE;
    ci.oldSwapchain = old;
    VkResult r = vkCreateSwapchainKHR(device, &ci, nullptr, &sc.swapchain);
    // Creation retires the old swapchain even when it fails, so it is destroyed on both paths.
    if (old) vkDestroySwapchainKHR(device, old, nullptr);
    if (r != VK_SUCCESS) {
        sc.swapchain = VK_NULL_HANDLE;
        return base::err(fmt::format("Cannot create the swapchain ({}).", vk_result_name(r)));
    }
    // The driver may make more images than requested, so the real count is read back.
    uint32_t ni = 0;
    vkGetSwapchainImagesKHR(device, sc.swapchain, &ni, nullptr);
    sc.images.resize(ni);
    vkGetSwapchainImagesKHR(device, sc.swapchain, &ni, sc.images.data());
    // Views and semaphores are pushed in image order, so one acquired image index fits all three
    // vectors.
    for (VkImage img : sc.images) {
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = img;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = sc.format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView v;
        vkCreateImageView(device, &vi, nullptr, &v);
        sc.views.push_back(v);
        VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        VkSemaphore s;
        vkCreateSemaphore(device, &si, nullptr, &s);
        sc.render_done.push_back(s);
    }
    spdlog::debug("[render] swapchain {}x{} present mode {}", extent.width, extent.height,
                  int(sc.present_mode));
    return true;
}

void destroy_swapchain(VkDevice device, Swapchain& sc) {
    destroy_views(device, sc);
    if (sc.swapchain) vkDestroySwapchainKHR(device, sc.swapchain, nullptr);
    sc = {};
}

}  // namespace engine::render
