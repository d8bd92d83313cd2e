/*
 * Brings up Vulkan and takes it down again. Device::create goes in a fixed order: loader,
 * instance, best physical device, logical device with one graphics queue, then the command pool
 * and fence that submit_now uses for blocking one-off work. volk's function pointers are filled in
 * stages along the way, so a Vulkan call may not be moved ahead of the load step that provides it.
 * When create returns early, the half-built Device is destroyed and its destructor releases what
 * exists by then.
 */
#include "engine/render/device.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace engine::render {

std::string_view vk_result_name(VkResult r) {
    switch (r) {
        case VK_SUCCESS:
            return "VK_SUCCESS";
        case VK_NOT_READY:
            return "VK_NOT_READY";
        case VK_TIMEOUT:
            return "VK_TIMEOUT";
        case VK_SUBOPTIMAL_KHR:
            return "VK_SUBOPTIMAL_KHR";
        case VK_ERROR_OUT_OF_HOST_MEMORY:
            return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
            return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED:
            return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST:
            return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_LAYER_NOT_PRESENT:
            return "VK_ERROR_LAYER_NOT_PRESENT";
        case VK_ERROR_EXTENSION_NOT_PRESENT:
            return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_FEATURE_NOT_PRESENT:
            return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_INCOMPATIBLE_DRIVER:
            return "VK_ERROR_INCOMPATIBLE_DRIVER";
        case VK_ERROR_SURFACE_LOST_KHR:
            return "VK_ERROR_SURFACE_LOST_KHR";
        case VK_ERROR_OUT_OF_DATE_KHR:
            return "VK_ERROR_OUT_OF_DATE_KHR";
        // Codes without a case of their own still give printable text, so callers can format the
        // result unconditionally.
        default:
            return "VkResult(other)";
    }
}

// Higher is better. An unknown type still ranks 0, above the -1 that create starts from, so it is
// picked when nothing better is usable.
int device_type_rank(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return 4;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return 3;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return 1;
        default:
            return 0;
    }
}

static const char* type_name(VkPhysicalDeviceType t) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return "discrete GPU";
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return "integrated GPU";
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return "virtual GPU";
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return "CPU (software)";
        default:
            return "other";
    }
}

namespace {
// volkInitialize loads the loader once per process; later calls are cheap but not thread-safe.
std::mutex volk_mutex;
// Guarded by volk_mutex. Stays false after a failed load, so a later create tries again.
bool volk_ready = false;

// Works without an instance but needs volkInitialize to have succeeded. The first call gets the
// count, the second fills the list; with no layers installed the answer is false.
bool layer_available(const char* name) {
    uint32_t n = 0;
    vkEnumerateInstanceLayerProperties(&n, nullptr);
    std::vector<VkLayerProperties> layers(n);
    vkEnumerateInstanceLayerProperties(&n, layers.data());
    return std::any_of(layers.begin(), layers.end(),
                       [&](const VkLayerProperties& l) { return std::strcmp(l.layerName, name) == 0; });
}
}  // namespace

// Static because Vulkan takes a plain function pointer; the Device comes back through `user`,
// which create sets as pUserData.
VKAPI_ATTR VkBool32 VKAPI_CALL Device::debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                      VkDebugUtilsMessageTypeFlagsEXT,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                      void* user) {
    auto* self = static_cast<Device*>(user);
    // The severity bits grow with severity, so this comparison takes in warnings and errors.
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        self->validation_messages_.fetch_add(1);
        self->last_message_ = data->pMessage ? data->pMessage : "";
        spdlog::error("[vulkan] {}", self->last_message_);
    }
    // VK_FALSE lets the Vulkan call that caused the message go ahead; VK_TRUE would ask for it to
    // be aborted.
    return VK_FALSE;
}

Result<std::unique_ptr<Device>> Device::create(const DeviceOptions& options) {
    {
        // The lock covers only loading the loader and is released before the rest of create runs.
        std::lock_guard lock(volk_mutex);
        if (!volk_ready) {
            if (volkInitialize() != VK_SUCCESS)
                return base::err("No Vulkan loader found: install a Vulkan driver (libvulkan1).");
            volk_ready = true;
        }
    }
    // Tested before the instance is made, so an old loader gets a clear message of its own.
    if (volkGetInstanceVersion() < VK_API_VERSION_1_3)
        return base::err("The Vulkan loader is older than version 1.3.");

    // Allocated before the instance because the debug callback keeps this address and may be
    // called during vkCreateInstance.
    std::unique_ptr<Device> d(new Device());
    // A missing layer only costs a warning: asking for it anyway would make vkCreateInstance fail
    // with VK_ERROR_LAYER_NOT_PRESENT.
    d->validation_ = options.validation && layer_available("VK_LAYER_KHRONOS_validation");
    if (options.validation && !d->validation_)
        spdlog::warn("[render] validation layers requested but not installed");

    std::vector<const char*> extensions;
    // By reference, since the pointers must point into the option strings themselves; a copy would
    // die at the end of each turn.
    for (auto& e : options.instance_extensions)
        extensions.push_back(e.c_str());
    std::vector<const char*> layers;
    if (d->validation_) {
        // Needed for the messenger functions, so the messenger is created only when validation is
        // on.
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        layers.push_back("VK_LAYER_KHRONOS_validation");
    }

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = options.app_name.c_str();
    app.pEngineName = "engine";
    app.apiVersion = VK_API_VERSION_1_3;

    VkDebugUtilsMessengerCreateInfoEXT dbg{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    dbg.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    dbg.messageType =
        VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
    dbg.pfnUserCallback = &Device::debug_callback;
    dbg.pUserData = d.get();

    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    ici.enabledExtensionCount = uint32_t(extensions.size());
    ici.ppEnabledExtensionNames = extensions.data();
    ici.enabledLayerCount = uint32_t(layers.size());
    ici.ppEnabledLayerNames = layers.data();
    // Chained here, the callback also covers creating and destroying the instance, when the
    // messenger itself does not exist.
    if (d->validation_) ici.pNext = &dbg;
    if (VkResult r = vkCreateInstance(&ici, nullptr, &d->instance_); r != VK_SUCCESS)
        return base::err(fmt::format("Could not create a Vulkan instance ({}).", vk_result_name(r)));
    // Loads no device functions; those come from volkLoadDevice once the device exists.
    volkLoadInstanceOnly(d->instance_);
    if (d->validation_) vkCreateDebugUtilsMessengerEXT(d->instance_, &dbg, nullptr, &d->messenger_);

    uint32_t count = 0;
    vkEnumeratePhysicalDevices(d->instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(d->instance_, &count, devices.data());

    // Best usable device: Vulkan 1.3, a graphics queue, dynamic rendering and synchronization2.
    int best_rank = -1;
    for (VkPhysicalDevice pd : devices) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(pd, &props);
        // Comes before the feature query, because the 1.3 feature structure is meant for devices
        // that support that version.
        if (props.apiVersion < VK_API_VERSION_1_3) continue;
        VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
        // The driver fills f13 through this chain.
        f2.pNext = &f13;
        vkGetPhysicalDeviceFeatures2(pd, &f2);
        if (!f13.dynamicRendering || !f13.synchronization2) continue;
        uint32_t qn = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(pd, &qn, nullptr);
        std::vector<VkQueueFamilyProperties> qf(qn);
        vkGetPhysicalDeviceQueueFamilyProperties(pd, &qn, qf.data());
        // Takes the first family with graphics support; -1 means none was found and rules the
        // device out.
        int family = -1;
        for (uint32_t i = 0; i < qn; ++i)
            if (qf[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
                family = int(i);
                break;
            }
        if (family < 0) continue;
        int rank = device_type_rank(props.deviceType);
        // Strictly greater, so the first of equals wins: integrated (3), discrete (4), discrete
        // (4) picks the second device. Handle, queue family and properties are stored together so
        // that they describe the same device.
        if (rank > best_rank) {
            best_rank = rank;
            d->physical_ = pd;
            d->queue_family_ = uint32_t(family);
            d->props_ = props;
        }
    }
    // `count` tells a machine without any Vulkan device from one whose devices all failed the
    // checks above.
    if (!d->physical_)
        return base::err(count == 0
                             ? "No Vulkan device found: a GPU driver or the software driver "
                               "(mesa-vulkan-drivers) is needed."
                             : "No usable Vulkan device: Vulkan 1.3 with dynamic rendering is needed.");

    d->info_.name = d->props_.deviceName;
    d->info_.type = d->props_.deviceType;
    d->info_.api_version = d->props_.apiVersion;
    spdlog::info("[render] using {} ({}), Vulkan {}.{}", d->info_.name, type_name(d->info_.type),
                 VK_API_VERSION_MAJOR(d->info_.api_version), VK_API_VERSION_MINOR(d->info_.api_version));

    float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qci.queueFamilyIndex = d->queue_family_;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;

    // Support alone is not enough: a feature has to be enabled at device creation before it may be
    // used. Everything else stays off, since the structures are zeroed.
    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    f13.dynamicRendering = VK_TRUE;
    f13.synchronization2 = VK_TRUE;
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &f13;

    std::vector<const char*> dev_ext;
    // An empty list of instance extensions is taken as running without a window, and then no
    // swapchain extension is asked for.
    if (!options.instance_extensions.empty()) dev_ext.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);

    VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    // With VkPhysicalDeviceFeatures2 in the chain, pEnabledFeatures has to stay null.
    dci.pNext = &features;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = uint32_t(dev_ext.size());
    dci.ppEnabledExtensionNames = dev_ext.data();
    if (VkResult r = vkCreateDevice(d->physical_, &dci, nullptr, &d->device_); r != VK_SUCCESS)
        return base::err(
            fmt::format("Could not create the Vulkan device on {} ({}).", d->info_.name, vk_result_name(r)));
    // Has to come before the queue, pool and fence calls below, which are device functions.
    volkLoadDevice(d->device_);
    vkGetDeviceQueue(d->device_, d->queue_family_, 0, &d->queue_);

    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Transient suits submit_now, which frees its command buffer after a single use.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT | VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pci.queueFamilyIndex = d->queue_family_;
    vkCreateCommandPool(d->device_, &pci, nullptr, &d->upload_pool_);
    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Created unsignalled, as vkQueueSubmit requires; submit_now resets it after each use to keep
    // it so.
    vkCreateFence(d->device_, &fci, nullptr, &d->upload_fence_);
    return d;
}

// Records, submits and waits for the GPU, so a staging buffer used by `record` is no longer in use
// by this submission on return. Pool, queue and fence are shared by all calls, so calls from
// different threads must not overlap.
void Device::submit_now(const std::function<void(VkCommandBuffer)>& record) {
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = upload_pool_;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cmd;
    vkAllocateCommandBuffers(device_, &ai, &cmd);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &bi);
    // Called once, before this function returns, so the callable may capture locals by reference.
    record(cmd);
    vkEndCommandBuffer(cmd);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    vkQueueSubmit(queue_, 1, &si, upload_fence_);
    // With this timeout the wait is in effect unlimited. The reset and the free below rely on it,
    // as neither is allowed while the submission is pending.
    vkWaitForFences(device_, 1, &upload_fence_, VK_TRUE, UINT64_MAX);
    vkResetFences(device_, 1, &upload_fence_);
    vkFreeCommandBuffers(device_, upload_pool_, 1, &cmd);
}

// Also runs for a Device that create gave up on, hence the null checks. Children go before their
// parents: pool and fence before the device, messenger before the instance.
Device::~Device() {
    if (device_) {
        // Work still running on the queue may use objects of this device, so it has to finish
        // before they are destroyed.
        vkDeviceWaitIdle(device_);
        vkDestroyFence(device_, upload_fence_, nullptr);
        vkDestroyCommandPool(device_, upload_pool_, nullptr);
        vkDestroyDevice(device_, nullptr);
    }
    if (messenger_) vkDestroyDebugUtilsMessengerEXT(instance_, messenger_, nullptr);
    if (instance_) vkDestroyInstance(instance_, nullptr);
}

}  // namespace engine::render
