#pragma once
// Vulkan instance, physical device choice and logical device.
#include "engine/render/result.hpp"
#include "engine/render/vk.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine::render {

struct DeviceOptions {
    // Validation layers and a debug messenger that counts their messages.
    bool validation = false;
    // Instance extensions the window system needs (empty when headless).
    std::vector<std::string> instance_extensions;
    // Name of the application for the driver.
    std::string app_name = "engine";
};

struct DeviceInfo {
    std::string name;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    uint32_t api_version = 0;
};

class Device {
public:
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Creates instance and device. Fails with a readable text when no usable device exists.
    static Result<std::unique_ptr<Device>> create(const DeviceOptions& options);

    VkInstance instance() const { return instance_; }
    VkPhysicalDevice physical() const { return physical_; }
    VkDevice device() const { return device_; }
    VkQueue queue() const { return queue_; }
    uint32_t queue_family() const { return queue_family_; }
    const DeviceInfo& info() const { return info_; }
    const VkPhysicalDeviceProperties& properties() const { return props_; }
    bool validation_enabled() const { return validation_; }

    // Validation messages of severity warning or error seen so far.
    uint32_t validation_message_count() const { return validation_messages_.load(); }
    const std::string& last_validation_message() const { return last_message_; }

    // Runs `record` in a one-shot command buffer and waits for it to finish.
    void submit_now(const std::function<void(VkCommandBuffer)>& record);

private:
    Device() = default;
    static VKAPI_ATTR VkBool32 VKAPI_CALL debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                         VkDebugUtilsMessageTypeFlagsEXT type,
                                                         const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                         void* user);

    VkInstance instance_ = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    uint32_t queue_family_ = 0;
    VkCommandPool upload_pool_ = VK_NULL_HANDLE;
    VkFence upload_fence_ = VK_NULL_HANDLE;
    DeviceInfo info_;
    VkPhysicalDeviceProperties props_{};
    bool validation_ = false;
    std::atomic<uint32_t> validation_messages_{0};
    std::string last_message_;
};

// Score used to pick among devices: discrete first, then integrated, virtual, CPU.
int device_type_rank(VkPhysicalDeviceType type);

}  // namespace engine::render
