#pragma once
// Tooltips of HUD controls: a fixed text, or an item's catalogue description with an extra line.
#include <string>

namespace engine::ecs {
class World;
}

namespace client {

// A control whose tooltip never changes.
struct TooltipText {
    std::string text;
};

// A control that shows an item: its catalogue tooltip, then `extra` on its own line when not empty.
// Wins over TooltipText on the same control.
struct TooltipItem {
    std::string item;
    std::string extra;
    bool operator==(const TooltipItem&) const = default;
};

namespace slots {

// The text of an item tooltip: the catalogue's description (`detailed` adds level, dice, DPS and price),
// then `extra` on a line of its own. Empty for an item the catalogue does not know.
std::string item_tooltip(const TooltipItem& item, bool detailed);

// Every game frame: the tooltip of the control under the pointer, 14 px right of and below it (Tab held:
// the detailed item text); hidden while an item is carried or nothing with a tooltip is under the pointer.
void tooltip_system(engine::ecs::World& world);

}  // namespace slots
}  // namespace client
