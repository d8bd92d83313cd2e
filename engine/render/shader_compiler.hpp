#pragma once
// GLSL to SPIR-V at run time: engine shaders and the asset folder's shader files.
#include "engine/render/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::render {

enum class ShaderStage { Vertex, Fragment, Compute };

// `name` appears in error texts (a file path or a label). Results are cached per (stage, source) in
// memory and on disk (see shader_cache_dir), so a second start skips the compiler.
Result<std::vector<uint32_t>> compile_glsl(std::string_view source, ShaderStage stage, std::string_view name);

// Folder of compiled shaders: $XDG_CACHE_HOME/velmora/shaders, else ~/.cache/velmora/shaders; none
// when neither is set. set_shader_cache_dir overrides it (an empty path turns the disk cache off).
std::optional<std::filesystem::path> shader_cache_dir();
void set_shader_cache_dir(std::optional<std::filesystem::path> dir);

// The file a compiled shader is kept in: named by a hash of the compiler version, options, stage and
// source, so an edited source or a new compiler never reads an old result.
std::string shader_cache_key(std::string_view source, ShaderStage stage);

}  // namespace engine::render
