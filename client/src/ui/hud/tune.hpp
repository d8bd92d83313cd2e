#pragma once
// The "Tune" window: where each piece of gear the own character holds or wears sits on the body, edited
// live in the world's grip tables (never saved nor sent), with copies shaped for the built-in tables.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/src/ui/hud/admin.hpp"
#include "client/src/world/grips.hpp"
#include "engine/ecs/world.hpp"
#include "shared/src/equipment.hpp"

namespace client {

using shared::equipment::EquipSlot;

// One entry of the panel: a worn slot or a held grip kind.
struct TuneTab {
    enum Tag : uint8_t { Worn = 0, Held = 1 };
    Tag tag = Worn;
    uint8_t number = 0;  // an EquipSlot for Worn, a GripKind for Held
    bool operator==(const TuneTab&) const = default;
};

struct TuneEntry {
    TuneTab tab;
    std::string label;
    std::string item;  // the item's display name
    bool operator==(const TuneEntry&) const = default;
};

struct TuneState {
    std::optional<TuneTab> selected;
    std::optional<std::pair<std::optional<TuneTab>, std::vector<TuneEntry>>> built;
};

struct TuneTabButton {
    TuneTab tab;
};
struct WornNudge {
    std::string key;
    uint8_t axis = 0;
    EquipSlot slot = EquipSlot::Head;
    float delta = 0;
};
struct WornValueLabel {
    std::string key;
    uint8_t axis = 0;
    EquipSlot slot = EquipSlot::Head;
};
struct WornReset {
    std::string key;
};
struct WornCopy {
    std::string key;
    EquipSlot slot = EquipSlot::Head;
};
struct HeldNudge {
    std::string model;
    GripKind kind = GripKind::Weapon;
    uint8_t axis = 0;
    float delta = 0;
};
struct HeldValueLabel {
    std::string model;
    GripKind kind = GripKind::Weapon;
    uint8_t axis = 0;
};
struct HeldReadout {
    std::string model;
    GripKind kind = GripKind::Weapon;
};
struct HeldReset {
    std::string model;
    GripKind kind = GripKind::Weapon;
};
struct HeldCopy {
    std::string model;
    GripKind kind = GripKind::Weapon;
};

namespace tuning {

// The entries for an equipment map, in panel order; unknown items are left out.
std::vector<TuneEntry> entries(const shared::equipment::EquipmentMap& equipment);
// The grip shown for a worn item: its own entry, else the slot's default, else identity.
Grip shown_grip(const WornGrips& grips, std::string_view key, EquipSlot slot);
// The grip shown for a held item of a kind.
Grip shown_held_grip(engine::ecs::World& world, std::string_view model, GripKind kind);
std::string_view anchor(GripKind kind);

std::string worn_copy_text(std::string_view key, const Grip& g);
std::string held_copy_text(std::string_view model, GripKind kind, const Grip& g);

// The window's content builder (a tab per entry and the selected entry's editor) and whether the gear or
// the selection has changed since it was built; the HUD's window plumbing opens, closes and rebuilds the
// window with them. A selection the gear no longer has falls back to the first entry.
void fill_window(engine::ecs::World& world, engine::ecs::Entity content);
bool window_stale(const engine::ecs::World& world);
void tuning_button_system(engine::ecs::World& world);
void worn_labels_system(engine::ecs::World& world);
void held_labels_system(engine::ecs::World& world);

}  // namespace tuning
}  // namespace client
