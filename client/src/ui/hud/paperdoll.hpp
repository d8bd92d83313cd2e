#pragma once
// The paper doll: the player's own character, dressed in its current equipment, on a small stage far
// from the island, drawn into the character window's picture. A left drag turns the view (and raises
// or lowers it), a right drag while the left one runs raises it twice as fast, the wheel over the
// picture zooms.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "engine/ecs/app.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render/assets.hpp"
#include "shared/src/equipment.hpp"

namespace client {

// Lives for the whole run: reopening the window keeps the view.
struct PaperdollStage {
    std::string class_;                  // whose body model is shown
    engine::render::TargetHandle image;  // empty: the stage is not set up
    std::optional<engine::ecs::Entity> camera;
    std::optional<engine::ecs::Entity> model;
    std::optional<engine::ecs::Entity> light;
    std::optional<shared::equipment::EquipmentMap> equipment;  // last copied to the model
    std::optional<std::pair<float, float>> left_drag;          // pointer at the previous frame of a left drag
    std::optional<std::pair<float, float>> right_drag;         // the same for a right drag
    // The camera starts in front of the model (models face +Z), so the doll shows its front first.
    float yaw = 0.0f;
    float distance = 3.6f;
    float height = 0.0f;
};

// On every entity of the stage: camera, light, model.
struct PaperdollEntity {};

struct PaperdollPlugin {
    void build(engine::ecs::App& app);
};

namespace doll {

// The camera's eye and target for the stage's yaw, distance and height.
std::pair<glm::vec3, glm::vec3> camera_eye_target(const PaperdollStage& stage);

void paperdoll_stage_system(engine::ecs::World& world);
void paperdoll_equip_system(engine::ecs::World& world);
void paperdoll_image_system(engine::ecs::World& world);
void paperdoll_drag_system(engine::ecs::World& world);
// On leaving the game: the stage's entities went with the game's; its fields are cleared so that a
// window opened on the first frame of the next game sets the stage up again.
void paperdoll_teardown(engine::ecs::World& world);

}  // namespace doll
}  // namespace client
