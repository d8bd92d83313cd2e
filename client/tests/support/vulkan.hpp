#pragma once
// Tests that create a Vulkan device keep the software driver loaded until the process ends: unloaded
// at device destruction, its one-time allocations would be reported as leaks by the leak checker.
#include <dlfcn.h>

namespace client::test {

inline void keep_software_driver_loaded() {
    static void* const driver = ::dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
}

}  // namespace client::test
