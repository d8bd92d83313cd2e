#pragma once
// One place that pulls in Vulkan: volk resolves every entry point at run time.
#include <volk.h>

#include <string>
#include <string_view>

namespace engine::render {

// Readable name of a VkResult for error texts.
std::string_view vk_result_name(VkResult r);

}  // namespace engine::render
