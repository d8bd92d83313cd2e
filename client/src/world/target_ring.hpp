#pragma once
// The coloured ring on the ground under the current target.
#include <optional>
#include <string_view>

#include <glm/glm.hpp>

#include "engine/ecs/app.hpp"
#include "engine/render/handles.hpp"
#include "engine/render/mesh.hpp"
#include "shared/src/proto/records.hpp"

namespace client {

// Marks the ring's root entity.
struct TargetRing {};

// The ring's two materials (held by its entities); their colour follows the target's kind.
struct RingMats {
    engine::render::MaterialId edge;  // outer band, opaque
    engine::render::MaterialId fill;  // inner disc, translucent
};

struct TargetRingPlugin {
    void build(engine::ecs::App& app);
};

namespace target_ring {

// On entering the game: the materials and the hidden ring (root, fill disc, edge band).
void spawn_target_ring(engine::ecs::World& world);
// Every game frame: puts the ring under the target, or hides it; clears a depleted node target.
void update_target_ring(engine::ecs::World& world);

// The meshes of the inner disc and the outer band (radii 0.91 and 1.05, flat, facing up).
engine::render::MeshData disc_mesh();
engine::render::MeshData band_mesh();
// The ring's colour (sRGB) for a kind of target.
glm::vec3 ring_color(shared::proto::TargetType kind);

}  // namespace target_ring
}  // namespace client
