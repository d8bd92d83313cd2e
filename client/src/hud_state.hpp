#pragma once
// HUD and UI state that the dispatcher, the developer aids, the menus and the world's tear-down write:
// kept below the HUD so that none of them needs the HUD to reach it.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/src/entity_id.hpp"
#include "client/src/state.hpp"
#include "engine/ecs/entity.hpp"
#include "shared/src/proto/records.hpp"

namespace client {

// Which HUD windows and dialogs are open; the only place a window's open state lives. One flat record on
// purpose: the dispatcher, the menus and the tear-downs set flags without knowing the windows.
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

// The admin window: the selected tab and the tab last built (255: none yet).
struct AdminState {
    uint8_t tab = 0;
    uint8_t built_tab = 255;
};

// The text field that owns keyboard focus, if any; game keys stay quiet while one does.
struct TextFocus {
    std::optional<engine::ecs::Entity> entity;
};

}  // namespace client
