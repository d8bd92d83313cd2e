#pragma once
// Floating name labels over the world's entities (everything the server reports but the own character),
// placed each frame from the game camera.
#include <optional>
#include <string>

#include <glm/glm.hpp>

#include "client/src/world/entities.hpp"
#include "engine/ecs/world.hpp"
#include "engine/ui/style.hpp"
#include "shared/src/proto/records.hpp"

namespace client::plates {

// One label node, a child of the label layer.
struct WorldLabel {};

// The label's text for an entity, looked up in the snapshot; empty when it is not there.
std::string label_text(const shared::proto::WorldSnapshot& snapshot, const EntityId& id);
// The point a label hangs from: the entity's target position raised 3.4 for a house, 2.0 otherwise.
glm::vec3 label_anchor(const EntityId& id, glm::vec3 target);

// Where a label goes for its projected anchor: left edge 40 px left of it, top at it; hidden when the
// anchor does not project (behind the camera, say).
struct LabelPlace {
    engine::ui::Val left;
    engine::ui::Val top;
    engine::ui::Display display = engine::ui::Display::None;
};
LabelPlace label_place(std::optional<glm::vec2> viewport);

// Every game frame: labels spawned for new entities, moved and rewritten for the present ones, removed
// for those gone.
void update_world_labels(engine::ecs::World& world);

}  // namespace client::plates
