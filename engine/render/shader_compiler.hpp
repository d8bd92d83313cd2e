#pragma once
// GLSL to SPIR-V at run time: engine shaders and the asset folder's shader files.
#include "engine/render/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::render {

enum class ShaderStage { Vertex, Fragment, Compute };

// `name` appears in error texts (a file path or a label). Results are cached per (stage, source).
Result<std::vector<uint32_t>> compile_glsl(std::string_view source, ShaderStage stage, std::string_view name);

}  // namespace engine::render
