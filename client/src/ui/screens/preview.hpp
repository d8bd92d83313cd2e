#pragma once
// The character preview: a small stage far from the island (a light, a camera drawing into a 280 px
// image, the selected character's body dressed in its equipment) shown by the character screen's
// preview panel, turning slowly. The world's animation and gear systems dress and animate the model.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/ecs/app.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/render_plugin.hpp"

namespace client {

struct CharPreviewStage {
    // The (selected index, list revision) the model was last decided for.
    std::optional<std::pair<size_t, uint64_t>> shown;
    // The image the camera draws into; empty while the stage is not set up.
    engine::render::TargetHandle image;
    std::optional<engine::ecs::Entity> model;
    float yaw = 0.0f;  // radians about +Y; grows without wrapping
};

// On every entity of the stage (light, camera, model): leaving the screen despawns them by it.
struct CharPreviewEntity {};
// On the model: the turn applies to its transform.
struct CharPreviewModel {};

// The stage resource and its three systems, for the screens plugin.
struct CharPreviewPlugin {
    void build(engine::ecs::App& app);
};

namespace info {

// A square render target of `size` px in 8-bit BGRA sRGB, transparent black until first drawn.
engine::render::TargetHandle render_target(engine::ecs::World& world, uint32_t size);

// What the menu stages (the character preview, the information stage) share: a white point light that
// reaches the whole stage without shadows, and a camera drawing into the stage's image, cleared to the
// colour of the panels around it.
engine::render::PointLightComponent stage_light();
engine::render::Camera stage_camera(engine::render::TargetHandle image);

}  // namespace info

namespace characters {

// Every frame on the character screen: sets the stage up while it has no image.
void ensure_char_stage(engine::ecs::World& world);
// Every frame on the character screen: the panel's image, the model for the selection, the turn.
void update_char_preview(engine::ecs::World& world);
// On leaving the character screen: the stage goes and its resource returns to the defaults.
void cleanup_char_preview(engine::ecs::World& world);

}  // namespace characters
}  // namespace client
