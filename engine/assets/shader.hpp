#pragma once
// A shader file from the asset folder: GLSL source text. The renderer compiles it at run time.

#include <string>

namespace engine::assets {

struct Shader {
    std::string path;  // relative to the asset folder, for compiler messages
    std::string source;
};

}  // namespace engine::assets
