#pragma once
// The permanent HUD tree built on entering the game, its markers, and the per-game resets on leaving.
//
// The markers name the nodes that the HUD's systems fill and show every frame; every one of them is
// spawned by setup::setup_hud, most hidden or empty. The nodes leave with every GameEntity.
#include <cstdint>
#include <string>

#include "client/src/ui/hud/mod.hpp"
#include "engine/ecs/world.hpp"

namespace client {

// The HUD's full-screen root.
struct HudRoot {};

// The image, relative to the asset folder, that an image node is to show; setup::apply_icon_paths
// gives it to the node once.
struct IconPath {
    std::string path;
};

// The layer (below the whole HUD) whose children are the floating world labels.
struct WorldLabelLayer {};

// Player plate: name line, health and experience bars, the two buff icons and the buff text.
struct PlayerPlateText {};
struct PlayerHpBar {};
struct PlayerXpBar {};
struct BuffIconBread {};
struct BuffIconCampfire {};
struct PlayerBuffText {};
// Target plate (hidden until something is targeted).
struct TargetPlate {};
struct TargetPlateText {};
struct TargetHpBarBg {};
struct TargetHpBar {};
// The frame-rate text at the top centre.
struct FpsText {};

// Chat box: the scrolling log (its children are the lines), the scroll track and its thumb, and the
// input bar's text (the bar itself carries ChatBar).
struct ChatBox {};
struct ChatLogText {};
struct ChatScrollTrack {};
struct ChatScrollThumb {};
struct ChatInputText {};

// The image that follows the pointer while an item is carried, and the tooltip box with its text.
struct HeldItemVisual {};
struct TooltipRoot {};
struct TooltipBox {};

// The round buttons at the bottom right: 0 opens the inventory, 1 the character window.
struct CircleButton {
    uint8_t value = 0;
};
// The "Tune" and "Admin" buttons at the top right.
struct TuningOpenButton {};
struct AdminOpenButton {};

// The gather bar (hidden while nothing is gathered), its fill and its label.
struct GatherBar {};
struct GatherBarFill {};
struct GatherBarLabel {};
// The action bar's row at the bottom centre (absolute, left 0, right 0, bottom 6; children centred,
// 6 px apart); the action bar's slots are spawned into it.
struct ActionBarRow {};

namespace setup {

// On entering the game: the world-label layer and the HUD root with every child, in drawing order.
void setup_hud(engine::ecs::World& world);
// On leaving the game: every window and dialog closed, nothing held, no labels, no chat, no target, the
// keyboard free and unfocused, the admin tab back to its first. Nodes go with the world's GameEntity.
void teardown_hud(engine::ecs::World& world);
// Every game frame: an image node with an IconPath that still shows the default image gets its picture.
void apply_icon_paths(engine::ecs::World& world);

}  // namespace setup
}  // namespace client
