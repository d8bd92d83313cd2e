// Sanitizer builds of the client executable only: the Vulkan loader unloads its drivers when the
// instance is destroyed, before the leak check at exit. What a driver keeps past that point is then
// reported with addresses no module owns, so a suppression by the driver's name cannot match it and
// every clean exit fails. Loading each installed driver once more with RTLD_NODELETE keeps it mapped
// until the process ends; leaks in our own code are reported as before. A build without the address
// sanitizer compiles nothing here.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ASAN 1
#endif

#ifdef VELMORA_ASAN
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> split_paths(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        const size_t colon = list.find(':');
        if (colon != 0) out.emplace_back(list.substr(0, colon));
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return out;
}

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// The manifests the loader reads: the files or folders an override names, else the standard folders.
std::vector<fs::path> manifests() {
    std::vector<fs::path> where;
    for (const char* name : {"VK_DRIVER_FILES", "VK_ICD_FILENAMES"})
        if (const char* v = std::getenv(name); v && *v) {
            for (const std::string& p : split_paths(v))
                where.emplace_back(p);
            break;
        }
    if (where.empty()) {
        for (const std::string& d : split_paths(env_or("XDG_CONFIG_DIRS", "/etc/xdg")))
            where.push_back(fs::path(d) / "vulkan/icd.d");
        where.emplace_back("/etc/vulkan/icd.d");
        if (const char* home = std::getenv("HOME"); home && *home)
            where.push_back(fs::path(env_or("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str())) /
                            "vulkan/icd.d");
        for (const std::string& d : split_paths(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
            where.push_back(fs::path(d) / "vulkan/icd.d");
    }
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::path& p : where) {
        if (fs::is_directory(p, ec)) {
            for (const auto& e : fs::directory_iterator(p, ec))
                if (e.path().extension() == ".json") files.push_back(e.path());
        } else if (fs::is_regular_file(p, ec)) {
            files.push_back(p);
        }
    }
    return files;
}

__attribute__((constructor)) void keep_vulkan_drivers_loaded() {
    for (const fs::path& manifest : manifests()) {
        std::ifstream in(manifest);
        const nlohmann::json j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
        if (!j.is_object() || !j.contains("ICD") || !j["ICD"].is_object()) continue;
        const auto lib = j["ICD"].value("library_path", std::string());
        if (lib.empty()) continue;
        // A bare name goes through the library search as the loader passes it; a relative path is
        // relative to its manifest.
        fs::path path = lib;
        if (lib.find('/') != std::string::npos && path.is_relative()) path = manifest.parent_path() / path;
        (void)::dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE);
    }
}

}  // namespace
#endif
