#include "engine/render/shader_compiler.hpp"

#include <shaderc/shaderc.h>

#include <fmt/format.h>

#include <cstring>
#include <map>
#include <mutex>

namespace engine::render {

Result<std::vector<uint32_t>> compile_glsl(std::string_view source, ShaderStage stage,
                                           std::string_view name) {
    // Compiling costs ~0.1 s; identical sources (one per pipeline variant) compile once.
    static std::mutex mutex;
    static std::map<std::pair<int, std::string>, std::vector<uint32_t>> cache;
    std::lock_guard lock(mutex);
    auto key = std::make_pair(int(stage), std::string(source));
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    shaderc_shader_kind kind = stage == ShaderStage::Vertex     ? shaderc_glsl_vertex_shader
                               : stage == ShaderStage::Fragment ? shaderc_glsl_fragment_shader
                                                                : shaderc_glsl_compute_shader;
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan,
                                           shaderc_env_version_vulkan_1_3);
    shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_performance);
    std::string file(name);
    shaderc_compilation_result_t res =
        shaderc_compile_into_spv(compiler, source.data(), source.size(), kind, file.c_str(), "main", options);
    Result<std::vector<uint32_t>> out = base::err("");
    if (shaderc_result_get_compilation_status(res) != shaderc_compilation_status_success) {
        out = base::err(
            fmt::format("Shader {} failed to compile: {}", name, shaderc_result_get_error_message(res)));
    } else {
        size_t bytes = shaderc_result_get_length(res);
        std::vector<uint32_t> words(bytes / 4);
        std::memcpy(words.data(), shaderc_result_get_bytes(res), bytes);
        cache[key] = words;
        out = std::move(words);
    }
    shaderc_result_release(res);
    shaderc_compile_options_release(options);
    shaderc_compiler_release(compiler);
    return out;
}

}  // namespace engine::render
