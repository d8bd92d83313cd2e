#pragma once
// Entity ids: an index into the world's slots plus a generation, so an id kept after its entity was
// despawned never names the entity that later reuses the slot.
#include <cstdint>
#include <functional>

#include <fmt/format.h>

namespace engine::ecs {

struct Entity {
    std::uint32_t index = UINT32_MAX;
    // Generations start at 1, so a default-constructed Entity never names a live entity.
    std::uint32_t generation = 0;

    static constexpr Entity null() { return Entity{}; }
    constexpr bool is_null() const { return generation == 0; }
    std::uint64_t bits() const { return (std::uint64_t(generation) << 32) | index; }

    friend constexpr bool operator==(Entity, Entity) = default;
    friend constexpr auto operator<=>(Entity a, Entity b) {
        return a.index != b.index ? a.index <=> b.index : a.generation <=> b.generation;
    }
};

}  // namespace engine::ecs

template <>
struct std::hash<engine::ecs::Entity> {
    std::size_t operator()(engine::ecs::Entity e) const noexcept {
        return std::hash<std::uint64_t>{}(e.bits());
    }
};

template <>
struct fmt::formatter<engine::ecs::Entity> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(engine::ecs::Entity e, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "{}v{}", e.index, e.generation);
    }
};
