#pragma once
// The HUD's floating windows: a framed box with a title bar (title, "x") over a content node. The open
// state of each kind lives in HudFlags; ensure_windows spawns and despawns the frames to match, closes
// the windows whose thing is out of reach, and rebuilds contents through the builders registered in
// WindowContentBuilders. Title bars drag their window; a window keeps at least 28 px of its title bar
// on the screen.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <glm/vec2.hpp>

#include "engine/ecs/commands.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"

namespace client {

struct HudFlags;

// The value is the index into kWindowTable.
enum class WindowKind : uint8_t { Inventory, Player, Vendor, Admin, TradeChest, Corpse, HouseChest, Tune };
inline constexpr size_t kWindowKinds = 8;

struct WindowSpec {
    WindowKind kind;
    std::string_view title;  // the fixed title; the vendor and corpse windows prefer the thing's name
    float width;
    float left;  // default place, logical pixels
    float top;
};

// The item windows open in three columns that do not overlap (so no window hides another's "x") and
// below the plates (so the health bars stay in sight); the chest and corpse windows below the vendor's
// and the house chest's.
inline constexpr std::array<WindowSpec, kWindowKinds> kWindowTable{{
    {WindowKind::Inventory, "Inventory", 260, 60, 96},
    {WindowKind::Player, "Player", 340, 330, 96},
    {WindowKind::Vendor, "Vendor", 300, 680, 96},
    {WindowKind::Admin, "Admin", 320, 320, 160},
    {WindowKind::TradeChest, "Trade Chest", 300, 680, 420},
    {WindowKind::Corpse, "Corpse", 300, 990, 420},
    {WindowKind::HouseChest, "House Chest", 300, 990, 96},
    {WindowKind::Tune, "Tune", 300, 960, 160},
}};

constexpr const WindowSpec& spec(WindowKind kind) {
    return kWindowTable[size_t(kind)];
}

// The part of the title bar that always stays on the screen, and the bar's height.
inline constexpr float kKeepOnScreen = 28;
inline constexpr float kTitleBarHeight = 28;
inline constexpr float kWindowBorder = 2;

// On a window's root: its kind and its content node.
struct GameWindow {
    engine::ecs::Entity content;
    WindowKind kind = WindowKind::Inventory;
};
// On a window's content node (padding 10, column, 6 px between rows): what fills it finds it by kind.
struct WindowContent {
    WindowKind kind = WindowKind::Inventory;
};
// On a title bar: the window's root.
struct DragHandle {
    engine::ecs::Entity root;
};
// On a title bar's text.
struct WindowTitle {};
// On the "x" of a title bar.
struct WindowCloseButton {
    WindowKind kind = WindowKind::Inventory;
};

// The window being dragged and the pointer's offset from its top-left corner.
struct Dragging {
    struct Grab {
        engine::ecs::Entity root;
        glm::vec2 offset{0.0f};
    };
    std::optional<Grab> grab;
};

// Where the player dragged each kind to; kept for the whole run, never saved.
struct WindowPositions {
    std::unordered_map<WindowKind, glm::vec2> places;
};

// Fills a window's content node (its children were just removed). Builders read what they show from the
// world and queue the nodes with its commands.
using ContentBuilder = void (*)(engine::ecs::World& world, engine::ecs::Entity content);
// Whether a kind's content is out of date. A kind with such a test is rebuilt when it says so; one
// without whenever the player's data changes (and by the kind's own rules in ensure_windows).
using ContentStale = bool (*)(const engine::ecs::World& world);
// One builder per kind; a kind without one keeps an empty content area. Every content is built when
// its window opens.
struct WindowContentBuilders {
    std::array<ContentBuilder, kWindowKinds> of{};
    std::array<ContentStale, kWindowKinds> stale{};
};

namespace slots {
// The own character's snapshot key and its planar position (x, z of its RenderTarget) in tile units;
// none while the character is not in the scene.
std::optional<std::pair<std::string, glm::vec2>> local_pos(engine::ecs::World& world);
}  // namespace slots

namespace windows {

// The place a window stays at: (left, top) moved just enough that kKeepOnScreen px of its title bar's
// width and the bar's whole height lie inside a screen of `screen` logical pixels.
glm::vec2 clamp_place(glm::vec2 place, float width, glm::vec2 screen);

// Queues a frame (root, title bar with title and "x", content node) and returns the root. The root
// carries GameWindow with its content node, GameEntity and BlocksClicks.
engine::ecs::Entity spawn_window(engine::ecs::Commands& commands, WindowKind kind, std::string title,
                                 float width, float left, float top);
// The place a kind opens at: where the player left it, else its default, kept on the screen.
glm::vec2 open_place(const engine::ecs::World& world, WindowKind kind);
// Whether a kind is open by the flags (admin and tuning included).
bool is_open(const HudFlags& flags, WindowKind kind);
// Clears a kind's flag.
void close(HudFlags& flags, WindowKind kind);

// Every game frame: closing by distance, frames in step with the flags, contents rebuilt when what they
// show has changed.
void ensure_windows(engine::ecs::World& world);
// Every game frame: a pressed title bar starts a drag; the window follows the pointer while the left
// button is held.
void window_drag_system(engine::ecs::World& world);
// Every game frame: a pressed "x" closes its kind.
void window_close_system(engine::ecs::World& world);
// Every game frame: after the screen changes size, windows move back to keep their title bars on it.
void keep_windows_on_screen(engine::ecs::World& world);

}  // namespace windows
}  // namespace client
