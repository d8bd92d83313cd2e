#pragma once
// The shared trade chest: a fixed model of outlined boxes near the camp fire, built in code.
#include <glm/glm.hpp>

#include "engine/ecs/entity.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/handles.hpp"
#include "engine/render/material.hpp"

namespace engine::ecs {
class World;
class Commands;
}  // namespace engine::ecs

namespace client::chest {

inline constexpr float kChestX = 162.5f;
inline constexpr float kChestZ = 502.5f;
// Each box's black hull is this much larger, so a dark rim shows around the box.
inline constexpr float kHullScale = 1.07f;

// On entering the game: the chest's root (selectable as the trade chest) and its eleven outlined boxes.
void spawn_chest(engine::ecs::World& world);
// One box (full edge lengths `size`, centre at `offset` from the root) and its outline hull.
void part(engine::ecs::Commands& cmd, engine::ecs::Entity root, engine::render::Meshes& meshes,
          engine::render::StandardMaterials& materials, const engine::render::MaterialHandle& outline,
          glm::vec3 offset, glm::vec3 size, engine::render::Color colour);

}  // namespace client::chest
