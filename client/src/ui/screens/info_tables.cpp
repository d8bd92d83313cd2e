/*
 * Turns a pick on the "Mobs", "Classes" or "Buildings" tab into detail rows and a note, and builds
 * the nodes that show them. Names, health, experience, footprints and benefits come from constant
 * tables, while damage, loot, deed costs and starting stats are asked from the shared rules. The
 * tables are indexed by enum value, which ties their order to MobKind and HouseKind. Building
 * starts from the state's tab: the entry list comes first, then the panel of the picked entry, and
 * the models tab is handed whole to the model browser.
 */
#include "client/src/ui/screens/info_tables.hpp"

#include <array>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "client/src/ui/build.hpp"
#include "client/src/ui/screens/info_stage.hpp"
#include "client/src/ui/screens/model_browser.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "shared/src/equipment.hpp"
#include "shared/src/items.hpp"
#include "shared/src/proto/rules.hpp"

namespace client::info {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
using shared::proto::HouseKind;
using shared::proto::MobKind;

namespace {

// One table line per monster. Damage and loot are not kept here; mob_rows looks them up by kind.
struct MobInfo {
    std::string_view name;
    uint16_t health;
    uint16_t experience;
};
// In MobKind order: the list order of the "Mobs" tab.
constexpr std::array<MobInfo, 12> kMobs{{
    {"Skeleton", 35, 20},
    {"Goblin", 70, 50},
    {"Orc", 100, 90},
    {"Ghoul", 140, 130},
    {"Troll", 185, 180},
    {"Stone Golem", 235, 240},
    {"Banshee", 290, 310},
    {"Shadow Stalker", 350, 390},
    {"Minotaur", 415, 480},
    {"Death Knight", 485, 580},
    {"Frost Giant", 560, 690},
    {"Lich", 640, 810},
}};

// One table line per building. The footprint serves as text for building_rows; nothing here places
// a building with it.
struct BuildingInfo {
    std::string_view name;
    int width;  // facing south
    int height;
    std::string_view benefit;
};
// Indexed by the HouseKind value, so a line must stand at its enumerator's position; swapped lines
// would show one building's name and size beside another's deed cost.
constexpr std::array<BuildingInfo, 3> kBuildings{{
    {"House", 2, 3, "+2 character slots (per house)"},
    {"Chapel", 4, 6, "Unlocks the Priest class for the whole server"},
    {"Tavern", 7, 4, "Unlocks the Rogue class for the whole server"},
}};

// These strings are also what class_rows and detail_note compare with, so a renamed class must be
// renamed there too or it gets the wrong unlock text or note.
constexpr std::array<std::string_view, 3> kClasses{"Warrior", "Rogue", "Priest"};

// The starting character every class shares: strength and vitality 5, nothing equipped.
constexpr int32_t kStartStrength = 5;
constexpr int32_t kStartVitality = 5;

// The bounds check covers a kind without a table line: with 12 lines, value 11 gives the last one
// and 12 gives null, which the callers test.
const MobInfo* mob_info(MobKind kind) {
    const auto i = static_cast<size_t>(kind);
    return i < kMobs.size() ? &kMobs[i] : nullptr;
}
// Null for a value past the table, as in mob_info.
const BuildingInfo* building_info(HouseKind kind) {
    const auto i = static_cast<size_t>(kind);
    return i < kBuildings.size() ? &kBuildings[i] : nullptr;
}

// An unknown kind gives no rows at all. "Loot" has an empty value and so becomes a heading, with
// the drops under it as rows without a label.
std::vector<DetailRow> mob_rows(MobKind kind) {
    const MobInfo* info = mob_info(kind);
    if (!info) return {};
    std::vector<DetailRow> rows{{"Health", fmt::format("{}", info->health)},
                                {"Experience", fmt::format("{}", info->experience)},
                                {"Damage", shared::proto::damage_text(kind)},
                                {"Loot", {}}};
    // Expected amount per kill, summed over the drops: the middle of the range times the chance. A
    // drop of 2 to 4 at 50% adds (2 + 4) * 0.5 * 0.5 = 1.5.
    float avg = 0.0f;
    for (const auto& drop : shared::proto::loot(kind)) {
        rows.push_back(
            {"", fmt::format("{} x{}-{}  {:.0f}%", drop.item, drop.min, drop.max, drop.chance * 100.0f)});
        avg += static_cast<float>(drop.min + drop.max) * drop.chance * 0.5f;
    }
    rows.push_back({"Avg gold / kill", fmt::format("{:.2f}", avg)});
    return rows;
}

// The numbers are the same for each class, worked out by the shared equipment rules from the
// starting values; the name decides just the unlock text. A name other than "Priest" or "Rogue"
// keeps "Always available".
std::vector<DetailRow> class_rows(const std::string& class_) {
    // An empty map stands for a character wearing nothing, so the shown health and damage hold no
    // item bonus.
    const shared::equipment::EquipmentMap none;
    const auto attack = shared::equipment::attack_stats(kStartStrength, none);
    std::string unlock = "Always available";
    if (class_ == "Priest") unlock = "Needs a Chapel on this server";
    if (class_ == "Rogue") unlock = "Needs a Tavern on this server";
    return {
        {"Starting values", {}},
        {"  Strength", fmt::format("{}", kStartStrength)},
        {"  Vitality", fmt::format("{}", kStartVitality)},
        {"  Health", fmt::format("{}", shared::equipment::max_health(kStartVitality, none))},
        {"  Damage", fmt::format("{}{}", attack.base_damage, shared::equipment::dice_suffix(attack.dice))},
        {"Per level", {}},
        {"  Strength", "+1"},
        {"  Vitality", "+1"},
        {"  Health", "+10"},
        {"", "Heal to full"},
        {"Unlock", std::move(unlock)}};
}

// The cost comes from the shared deed rules, the rest from the table and fixed text. An unknown
// kind gives no rows.
std::vector<DetailRow> building_rows(HouseKind kind) {
    const BuildingInfo* info = building_info(kind);
    if (!info) return {};
    std::string cost;
    for (const shared::proto::DeedCost& c : shared::proto::deed_cost(kind)) {
        // An item the table does not know is shown by the name in the cost list, so no part of the
        // cost is dropped. The " + " goes in only when something already stands before it.
        const auto* item = shared::items::item_by_name(c.item);
        if (!cost.empty()) cost += " + ";
        cost += fmt::format("{} {}", c.count, item ? std::string_view(item->display_name) : c.item);
    }
    return {{"Footprint", fmt::format("{} x {} tiles", info->width, info->height)},
            {"Cost (deed)", std::move(cost)},
            {"Benefit", std::string(info->benefit)},
            {"Placement", "Grass, next to a road"},
            {"Rotate", "R — south or east"}};
}

// The entry buttons on the left; the picked one is highlighted.
void entry_list(widgets::Parent parent, const InfoState& state) {
    ui::Node list = build::column(6);
    list.margin.right = ui::px(20);
    const widgets::Parent column = parent.at(parent.spawn_child(list));
    for (InfoPick& pick : tab_entries(state.tab)) {
        // Both the comparison and the label need the pick intact, so they come before it is moved
        // into its button below.
        const bool picked = state.pick == pick;
        std::string text = pick.label();
        const ecs::Entity b = column.spawn_child(
            ui::Node{.width = ui::px(170),
                     .height = ui::px(34),
                     .justify_content = ui::JustifyContent::Center,
                     .align_items = ui::AlignItems::Center},
            ui::BorderRadius::all(5), ui::BackgroundColor{picked ? palette::kAccent : palette::kButton},
            ui::Interaction::None, InfoEntryButton{std::move(pick)});
        build::label(column.at(b), std::move(text), {14, palette::kText});
    }
}

// The stage picture between its turn buttons, the name, the rows and the note.
void detail_panel(widgets::Parent parent, const InfoState& state, const InfoStage& stage) {
    ui::Node node = build::column(8);
    node.width = ui::px(320);
    node.align_items = ui::AlignItems::Center;
    const widgets::Parent panel = parent.at(parent.spawn_child(node));
    // The panel node is spawned before this test, so without a pick an empty 320 px column still
    // holds its place in the layout.
    if (!state.pick) return;
    const InfoPick& pick = *state.pick;

    const widgets::Parent stage_row = panel.at(panel.spawn_child(build::row(8, ui::AlignItems::Center)));
    // A press turns by pi/4, or 45 degrees, so eight presses make a full turn; the button on the
    // other side carries the opposite sign.
    rotate_button(stage_row, std::numbers::pi_v<float> / 4, "<");
    // While the stage has no image yet the node is spawned with render target 0, which keeps the
    // row's layout the same.
    stage_row.spawn_child(
        ui::Node{.width = ui::px(240), .height = ui::px(240)},
        ui::ImageNode{.render_target = stage.image ? engine::render::ui_image_id(*stage.image) : 0},
        InfoStageImage{});
    rotate_button(stage_row, -std::numbers::pi_v<float> / 4, ">");

    build::label(panel, pick.label(), {20, palette::kText});
    for (DetailRow& row : detail_lines(pick)) {
        if (row.value.empty()) {
            ui::Node heading;
            heading.margin.top = ui::px(8);
            panel.spawn_child(heading, ui::Text{.text = std::string(row.label),
                                                .font_size = 13,
                                                .color = palette::text_alpha(0.55f)});
            continue;
        }
        // A value too long for the row wraps beside its label, right-aligned, never over it.
        ui::Node line{.width = ui::px(300),
                      .justify_content = ui::JustifyContent::SpaceBetween,
                      .column_gap = ui::px(8)};
        line.margin.top = ui::px(4);
        const widgets::Parent r = panel.at(panel.spawn_child(line));
        // Spawned even for an empty label: with two children SpaceBetween pushes the value to the
        // right edge, while a lone value would sit on the left. No shrinking means that a long
        // value wraps instead of the label.
        r.spawn_child(
            ui::Node{.flex_shrink = 0},
            ui::Text{.text = std::string(row.label), .font_size = 13, .color = palette::text_alpha(0.65f)});
        r.spawn_child(ui::Node{}, ui::Text{.text = std::move(row.value),
                                           .font_size = 13,
                                           .color = palette::kText,
                                           .justify = ui::JustifyText::Right});
    }
    if (const std::string_view note = detail_note(pick); !note.empty()) {
        ui::Node n;
        n.margin.top = ui::px(6);
        panel.spawn_child(
            n, ui::Text{.text = std::string(note), .font_size = 12, .color = palette::text_alpha(0.5f)});
    }
}

}  // namespace

// The returned view points into constant data, so it stays valid after the call.
std::string_view mob_name(MobKind kind) {
    const MobInfo* info = mob_info(kind);
    return info ? info->name : std::string_view();
}

std::string_view building_name(HouseKind kind) {
    const BuildingInfo* info = building_info(kind);
    return info ? info->name : std::string_view();
}

// Makes enumerators from table positions, which holds as long as the tables follow the enums from
// 0 without gaps. A new monster or building appears in its list once it has a table line.
std::vector<InfoPick> tab_entries(uint8_t tab) {
    std::vector<InfoPick> out;
    switch (tab) {
        case 0:
            for (size_t i = 0; i < kMobs.size(); ++i)
                out.push_back({InfoPick::Mob{static_cast<MobKind>(i)}});
            break;
        case 1:
            for (std::string_view c : kClasses)
                out.push_back({InfoPick::Class{std::string(c)}});
            break;
        case 2:
            for (size_t i = 0; i < kBuildings.size(); ++i)
                out.push_back({InfoPick::Building{static_cast<HouseKind>(i)}});
            break;
        default:
            break;
    }
    return out;
}

// A model pick matches none of the branches and gives no rows.
std::vector<DetailRow> detail_lines(const InfoPick& pick) {
    if (const auto* m = std::get_if<InfoPick::Mob>(&pick.pick)) return mob_rows(m->kind);
    if (const auto* c = std::get_if<InfoPick::Class>(&pick.pick)) return class_rows(c->name);
    if (const auto* b = std::get_if<InfoPick::Building>(&pick.pick)) return building_rows(b->kind);
    return {};
}

// Buildings share one note, and classes other than "Warrior" share another; monsters and models
// have none.
std::string_view detail_note(const InfoPick& pick) {
    if (const auto* c = std::get_if<InfoPick::Class>(&pick.pick))
        return c->name == "Warrior" ? std::string_view() : "Plays like the Warrior for now.";
    if (std::holds_alternative<InfoPick::Building>(pick.pick)) return "Demolish refunds 40% (owner only).";
    return {};
}

void build_info_content(widgets::Parent parent, const InfoState& state, const InfoStage& stage,
                        const ModelBrowser& browser, std::string_view filter) {
    // The model browser brings its own list and view, so neither entry_list nor detail_panel runs
    // for it. A tab number past it leaves the content area empty.
    if (state.tab == kModelsTab) {
        build_model_tab(parent, state, stage, browser, filter);
        return;
    }
    if (state.tab > kModelsTab) return;
    entry_list(parent, state);
    detail_panel(parent, state, stage);
}

}  // namespace client::info
