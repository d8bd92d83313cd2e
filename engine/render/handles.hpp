#pragma once
// Typed ids of renderer resources. A removed resource's id is never handed out again.
#include <compare>
#include <cstdint>

namespace engine::render {

template <typename Tag>
struct Id {
    uint32_t value = UINT32_MAX;
    bool valid() const { return value != UINT32_MAX; }
    auto operator<=>(const Id&) const = default;
};

using MeshId = Id<struct MeshTag>;
using TextureId = Id<struct TextureTag>;
using MaterialId = Id<struct MaterialTag>;
using TargetId = Id<struct TargetTag>;
using ShaderId = Id<struct ShaderTag>;

}  // namespace engine::render
