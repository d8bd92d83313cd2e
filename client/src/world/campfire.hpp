#pragma once
// The island's camp fire: its model, two shader-drawn flames, a flickering light and rising embers.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "client/src/world/shader_material.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/shader.hpp"
#include "engine/ecs/app.hpp"
#include "engine/render/handles.hpp"
#include "engine/render/mesh.hpp"

namespace client {

// The flames' material: everything is in "shaders/campfire.glsl", drawn blended, with no bindings.
struct FireMaterial {};

// The fire-material store. A material becomes drawable once the shader has reached the renderer;
// `prepared` then holds the renderer's material for it.
struct FireMaterials {
    std::vector<FireMaterial> items;
    std::map<uint32_t, engine::render::MaterialHandle> prepared;

    uint32_t add(FireMaterial m) {
        items.push_back(m);
        return uint32_t(items.size() - 1);
    }
};

// On an entity drawn with a fire material (index into FireMaterials).
struct MeshFireMaterial {
    uint32_t material = 0;
};

// The fire shader file on its way to the renderer.
struct FireShader : MaterialShader {};

// Marks the camp fire's point light.
struct FireLight {};

// One ember: its progress up the column (0 bottom .. 1 top) and the fixed offset of its spiral.
struct Ember {
    float phase = 0.0f;
    float angle = 0.0f;
};

struct CampfirePlugin {
    void build(engine::ecs::App& app);
};

namespace campfire {

inline constexpr float kFireX = 160.0f;
inline constexpr float kFireZ = 498.0f;
inline constexpr float kLightIntensity = 28000.0f;

// A lathed flame of 7 rings of 12 vertices, open at the base and closing to a point at `height`.
engine::render::MeshData flame_mesh(float radius, float height);
// The light's intensity at the clock time t (seconds).
float flicker(float t);

// On entering the game: model, outer and inner flame, light and six embers.
void spawn_campfire(engine::ecs::World& world);
// Every game frame: flickers the light and moves, shrinks and fades the embers.
void animate_campfire(engine::ecs::World& world);
// Every frame: fire materials get their renderer material once the shader is there, and their entities it.
void prepare_fire_materials(engine::ecs::World& world);
void attach_fire_materials(engine::ecs::World& world);

}  // namespace campfire
}  // namespace client
