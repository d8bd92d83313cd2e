#pragma once
// The settings screen: full screen, vertical sync and the frame limit, each saved and applied at once.
#include <cstdint>
#include <string>

namespace engine::ecs {
class World;
}

namespace client {
struct Options;

// The text that shows the frame limit.
struct SettingsValuesText {};

namespace settings {

inline constexpr uint32_t kFrameLimitMin = 30;
inline constexpr uint32_t kFrameLimitMax = 360;
inline constexpr uint32_t kFrameLimitStep = 10;

// "-" and "+": each bound is applied only in its own direction, so a value outside 30..360 read from
// the settings file moves by one step towards the range from the other side.
uint32_t frame_limit_down(uint32_t limit);
uint32_t frame_limit_up(uint32_t limit);

std::string fullscreen_label(const Options& options);
std::string vsync_label(const Options& options);
std::string frame_limit_label(const Options& options);

void setup_settings(engine::ecs::World& world);
void update_settings(engine::ecs::World& world);
void update_settings_labels(engine::ecs::World& world);

}  // namespace settings
}  // namespace client
