#pragma once
// The in-game HUD: its plugin and the HUD state that other subsystems read or write.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/src/state.hpp"
#include "client/src/world/entities.hpp"
#include "engine/ecs/app.hpp"
#include "shared/src/proto/records.hpp"

namespace client {

// Which HUD windows and dialogs are open; the only place a window's open state lives.
struct HudFlags {
    std::optional<std::string> vendor;  // the vendor whose window is open
    std::optional<uint32_t> corpse;     // the corpse whose loot window is open
    std::optional<Tile> house_chest;    // the house whose chest window is open
    bool inventory_open = false;
    bool player_open = false;
    bool trade_chest_open = false;
    bool pause_open = false;
    bool chat_open = false;
    bool admin_open = false;
    bool tune_open = false;
    bool pw_change_open = false;
    bool demolish_confirm_open = false;
};

// The chat lines shown, newest last.
struct ChatLog {
    std::vector<shared::proto::ChatEntry> entries;
};

// Private and "[SERVER]" lines, kept apart so that a full snapshot does not lose them.
struct ChatExtras {
    std::vector<shared::proto::ChatEntry> entries;
};

// The floating name label of each world entity; emptied whenever the game is left.
struct WorldLabels {
    std::unordered_map<EntityId, engine::ecs::Entity, EntityIdHash> labels;
};

// True while the pointer is over a click-blocking HUD node; world clicks are ignored then.
struct UiHovered {
    bool value = false;
};

// HUD nodes over which world clicks are ignored; each also carries an interaction state.
struct BlocksClicks {};

// The chat's input field: it captures the keyboard only while the chat is open.
struct ChatBar {};

// The admin window: the selected tab and the tab last built (255: none yet).
struct AdminState {
    uint8_t tab = 0;
    uint8_t built_tab = 255;
};

struct HudPlugin {
    void build(engine::ecs::App& app);
};

namespace hud {

// Every game frame: UiHovered := a BlocksClicks node is hovered or pressed.
void ui_hover_system(engine::ecs::World& world);
// Every game frame, after the text-field system: a focused field other than the chat bar captures the
// keyboard; otherwise the open chat does.
void game_field_capture(engine::ecs::World& world);

// Content hash of the shared chest (SipHash-1-3, zero key) over its slots in order and its coins; the
// trade chest window rebuilds when it changes. An absent chest hashes the empty stream, which differs
// from an empty chest (its coins are always written).
uint64_t chest_signature(const shared::proto::ChestSnapshot* chest);

}  // namespace hud
}  // namespace client
