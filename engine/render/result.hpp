#pragma once
#include <string>

#include "base/result.hpp"

namespace engine::render {

// Value or error text; the renderer reports failures as values, never aborts.
template <typename T>
using Result = base::Result<T, std::string>;

}  // namespace engine::render
