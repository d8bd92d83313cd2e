#pragma once
// Render layers of the small 3D stages that stand far from the island: each stage's camera, light and
// model root carry their own layer, so the stage camera draws nothing of the world (whose entities are
// on layer 0) and the world's camera nothing of the stage.
#include <cstdint>

namespace client::stage_layer {

inline constexpr uint32_t kCharPreview = 1;
inline constexpr uint32_t kInfoStage = 2;
inline constexpr uint32_t kPaperdoll = 3;

}  // namespace client::stage_layer
