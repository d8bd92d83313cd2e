// The least a Vulkan game must do before its first picture: open a window, make a device and a
// swapchain, clear one image and present it. The start-up bench compares the client against this.
#include "engine/platform/sdl_window.hpp"

#include <volk.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Ends with status 1, which the start-up bench counts as a failed run instead of a launch time.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "minimal window: %s\n", what);
    std::exit(1);
}

// Passes VK_SUCCESS alone. Vulkan's positive status codes, such as VK_SUBOPTIMAL_KHR from acquire
// or present, end the program just as errors do.
void check(VkResult r, const char* what) {
    if (r != VK_SUCCESS) fail(what);
}

}  // namespace

// One straight pass without a frame loop: each handle is made from the ones before it, a single
// image is shown, and the process exits with the handles still alive.
int main() {
    std::string error;
    auto window =
        engine::platform::SdlWindow::create({.title = "minimal", .width = 1920, .height = 1080}, &error);
    if (!window) fail(error.c_str());
    // volk fetches the Vulkan entry points at run time, so this has to succeed before
    // vkCreateInstance can be called.
    check(volkInitialize(), "no Vulkan loader");

    // The strings own the characters that exts only points to, so ext_names must stay alive and
    // unchanged until vkCreateInstance has returned.
    std::vector<std::string> ext_names = window->vulkan_instance_extensions();
    std::vector<const char*> exts;
    for (auto& e : ext_names)
        exts.push_back(e.c_str());
    // Naming just sType in the braces zeroes the remaining members, so pNext and the fields not
    // set below are null or 0. The other Vulkan structs here rely on the same rule.
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    ici.enabledExtensionCount = uint32_t(exts.size());
    ici.ppEnabledExtensionNames = exts.data();
    VkInstance instance;
    check(vkCreateInstance(&ici, nullptr, &instance), "vkCreateInstance");
    // Loads the functions that need an instance; the surface and device queries below go through
    // these pointers.
    volkLoadInstance(instance);
    VkSurfaceKHR surface = window->create_vulkan_surface(instance);
    if (!surface) fail("no surface");

    // Vulkan's two-call pattern: the first call with a null array gives the count, the second
    // fills an array of that size. The queue families, surface formats and swapchain images are
    // read the same way.
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(instance, &count, physicals.data());
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    uint32_t family = 0;
    for (VkPhysicalDevice p : physicals) {
        uint32_t n = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(p, &n, nullptr);
        std::vector<VkQueueFamilyProperties> props(n);
        vkGetPhysicalDeviceQueueFamilyProperties(p, &n, props.data());
        // Takes the first family that can both draw and present to this surface, so one queue
        // serves for everything and the images need no sharing between families. With family 0 for
        // compute only and family 1 for graphics and present, the result is family 1. Setting
        // physical stops this loop, and the check after it stops the search through the devices.
        for (uint32_t i = 0; i < n && !physical; ++i) {
            VkBool32 present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(p, i, surface, &present);
            if (present && (props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) physical = p, family = i;
        }
        if (physical) break;
    }
    if (!physical) fail("no device can present");

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qci.queueFamilyIndex = family;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    const char* dev_ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = 1;
    dci.ppEnabledExtensionNames = &dev_ext;
    VkDevice device;
    check(vkCreateDevice(physical, &dci, nullptr, &device), "vkCreateDevice");
    // Points volk's global functions straight at this device's driver, which skips the loader's
    // dispatch. They then serve this one device only.
    volkLoadDevice(device);
    VkQueue queue;
    vkGetDeviceQueue(device, family, 0, &queue);

    VkSurfaceCapabilitiesKHR caps;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &caps);
    uint32_t nformats = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &nformats, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(nformats);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &nformats, formats.data());
    if (formats.empty()) fail("no surface format");
    VkSwapchainCreateInfoKHR sci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    sci.surface = surface;
    // Asks for two images or the surface's minimum if that is higher, then caps it at the maximum.
    // A maximum of 0 means no limit and must not be used as a cap: minimum 3 with maximum 0 gives
    // 3, while minimum 1 with maximum 1 gives 2 and then 1.
    sci.minImageCount = std::max(2u, caps.minImageCount);
    if (caps.maxImageCount) sci.minImageCount = std::min(sci.minImageCount, caps.maxImageCount);
    sci.imageFormat = formats[0].format;
    sci.imageColorSpace = formats[0].colorSpace;
    // A width of UINT32_MAX means the surface takes its size from the swapchain, so the window's
    // requested size is used; otherwise the extent has to match the surface.
    sci.imageExtent = caps.currentExtent.width != UINT32_MAX ? caps.currentExtent : VkExtent2D{1920, 1080};
    sci.imageArrayLayers = 1;
    // vkCmdClearColorImage needs the transfer destination usage on the image.
    sci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    sci.preTransform = caps.currentTransform;
    sci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // FIFO is the one present mode that every Vulkan implementation with a surface must support,
    // so no query is needed.
    sci.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    sci.clipped = VK_TRUE;
    VkSwapchainKHR swapchain;
    check(vkCreateSwapchainKHR(device, &sci, nullptr, &swapchain), "vkCreateSwapchainKHR");
    uint32_t nimages = 0;
    vkGetSwapchainImagesKHR(device, swapchain, &nimages, nullptr);
    std::vector<VkImage> images(nimages);
    vkGetSwapchainImagesKHR(device, swapchain, &nimages, images.data());

    VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore acquired, drawn;
    vkCreateSemaphore(device, &sem, nullptr, &acquired);
    vkCreateSemaphore(device, &sem, nullptr, &drawn);
    uint32_t index = 0;
    // The wait has no time limit. The index may be any of the swapchain's images, so the barriers,
    // the clear and the present all use it and not 0.
    check(vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &index), "acquire");

    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.queueFamilyIndex = family;
    VkCommandPool pool;
    vkCreateCommandPool(device, &pci, nullptr, &pool);
    VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cai.commandPool = pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    VkCommandBuffer cmd;
    vkAllocateCommandBuffers(device, &cai, &cmd);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cmd, &begin);
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = images[index];
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // UNDEFINED lets the driver discard the old contents, which is fine because the clear
    // overwrites the whole image.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    VkClearColorValue blue{{0.1f, 0.2f, 0.4f, 1.0f}};
    vkCmdClearColorImage(cmd, images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &blue, 1,
                         &barrier.subresourceRange);
    // The same barrier is used again with the layouts swapped on, keeping its image and range: a
    // presentable image must be in PRESENT_SRC when it is handed over.
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = 0;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    vkEndCommandBuffer(cmd);
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquired;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &drawn;
    check(vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), "submit");
    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.waitSemaphoreCount = 1;
    // Present waits for the semaphore that the submit signals, so the image is not shown before
    // its clear is done.
    present.pWaitSemaphores = &drawn;
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain;
    present.pImageIndices = &index;
    check(vkQueuePresentKHR(queue, &present), "present");
    // Lets the submitted work finish before the process goes away.
    vkQueueWaitIdle(queue);
    // Ends the way the client's timed run ends: straight after the first picture, without clean-up.
    std::fflush(nullptr);
    // _Exit runs no destructors or atexit handlers and need not flush the streams, hence the
    // fflush before it.
    std::_Exit(0);
}
