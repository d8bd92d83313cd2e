#pragma once
// The information screen's 3D stage, far from the island around (600, 0, 600): a light, a camera drawing
// into a 300 px image, and the picked monster, class body, building or model file. The detail panel and
// the model browser show the image; the screen's update turns the model and orbits the camera.
#include <optional>
#include <string_view>

#include <glm/vec3.hpp>

#include "client/src/ui/screens/info.hpp"
#include "client/src/ui/widgets.hpp"
#include "engine/ecs/transform.hpp"

namespace engine::assets {
class AssetServer;
}

namespace client {

struct WorldAssets;

namespace info {

// Where the stage's models stand.
inline constexpr glm::vec3 kStageCentre{600.0f, 0.0f, 600.0f};
// The side of the stage image, px.
inline constexpr uint32_t kStageImageSize = 300;

// Where the stage camera stands and what it looks at, +Y up.
struct CameraPlace {
    glm::vec3 eye;
    glm::vec3 target;
    engine::ecs::Transform transform() const;
};

// The camera for a monster, a class body or no pick.
inline constexpr CameraPlace kFigurePreset{{600.0f, 1.8f, 603.4f}, {600.0f, 0.85f, 600.0f}};
inline constexpr CameraPlace kBuildingPreset{{600.0f, 6.0f, 612.0f}, {600.0f, 0.6f, 600.0f}};
// A model file's camera until the first orbit is written.
inline constexpr CameraPlace kModelSetUpPreset{{600.0f, 2.0f, 604.0f}, {600.0f, 0.8f, 600.0f}};

// The model browser's camera: circling the target at its distance, a quarter of it above.
CameraPlace orbit(const ModelBrowser& browser);
// The model browser's display transform of a model file.
engine::ecs::Transform browser_transform(const ModelBrowser& browser);

// The stage's camera, once its spawn has applied.
std::optional<engine::ecs::Entity> first_stage_camera(engine::ecs::World& world);

// Every frame on the information screen: sets the stage up while it has no image and the world's assets
// exist.
void ensure_info_stage(engine::ecs::World& world);

// Replaces the stage's model by the pick's (none for no pick or a model index past the list) and, given
// the camera, places it for the pick. Spawns and the camera move go through `commands`.
void refresh_stage(engine::ecs::Commands& commands, InfoStage& stage, const WorldAssets& assets,
                   const engine::assets::AssetServer* loader, const ModelBrowser& browser,
                   const std::optional<InfoPick>& pick, std::optional<engine::ecs::Entity> camera);

// A round turn button showing `text` that adds `angle` to the turn per press.
engine::ecs::Entity rotate_button(widgets::Parent parent, float angle, std::string_view text);

}  // namespace info
}  // namespace client
