#pragma once
// The HUD's chat: the log of the newest lines, its scrolling and scroll bar, and the input bar that
// opens with Enter and sends each typed line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ecs/world.hpp"
#include "shared/src/proto/records.hpp"

namespace client::chat {

// The log view follows its newest line.
struct ChatPinned {
    bool value = true;
};

// One line text of the log.
struct ChatLine {};

inline constexpr size_t kShownLines = 100;
inline constexpr std::string_view kPlaceholder = "Say something...";
// Pixels the view moves per wheel step, whatever unit the wheel reports.
inline constexpr float kWheelStep = 48.0f;

// "{sender}: {text}", each part cut to its bound.
std::string line_text(const shared::proto::ChatEntry& entry);

// How far the log can scroll: the content's overhang over the view, never negative.
float scroll_max(float content, float view);
// The scroll position after one wheel message (`wheel_y` > 0 scrolls up), within 0..max.
float scrolled(float y, float max, float wheel_y);
// The view counts as at the bottom within half a pixel.
bool at_bottom(float y, float max);

struct Thumb {
    float height = 0;
    float top = 0;
};
// The scroll bar's thumb in a track of that height: proportional to the view, at least 16 px (or the
// whole track when that is shorter), placed by the scroll fraction. Only for content that overhangs.
Thumb thumb(float track, float view, float content, float scroll);

// Every game frame, when ChatLog changed: the log's line texts rebuilt from its newest 100 entries.
void update_chat_log(engine::ecs::World& world);
// Every game frame: Enter opens the bar, sends a typed line, or closes on an empty one; Escape closes.
void chat_input_system(engine::ecs::World& world);
// Every game frame: the wheel scrolls the open chat under the pointer; otherwise the view stays pinned.
void chat_scroll_system(engine::ecs::World& world);
// Every game frame: the scroll bar's visibility and thumb.
void chat_scrollbar_system(engine::ecs::World& world);

}  // namespace client::chat
