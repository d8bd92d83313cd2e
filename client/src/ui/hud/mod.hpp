#pragma once
// The in-game HUD: its plugin and the markers its windows share. The HUD state that other parts write
// lives in client/src/hud_state.hpp.
#include <cstdint>

#include "client/src/hud_state.hpp"
#include "engine/ecs/app.hpp"
#include "shared/src/proto/records.hpp"

namespace client {

// HUD nodes over which world clicks are ignored; each also carries an interaction state.
struct BlocksClicks {};

// The chat's input field: it captures the keyboard only while the chat is open.
struct ChatBar {};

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
