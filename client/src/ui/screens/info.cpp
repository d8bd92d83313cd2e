/*
 * Runs the game information screen from set-up to cleanup. Set-up builds the fixed frame with an
 * empty content area; each update turns presses into changes of InfoState and ModelBrowser, moves
 * the stage model or its camera, and rebuilds the content when its key differs from the one last
 * shown. Cleanup removes the stage and clears that key, which makes the next visit build its
 * content afresh. Tab and pick stay in InfoState between visits.
 */
#include "client/src/ui/screens/info.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/screens/info_stage.hpp"
#include "client/src/ui/screens/info_tables.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "client/src/ui/screens/model_browser.hpp"
#include "client/src/world/assets.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"

namespace client {
namespace ecs = engine::ecs;
namespace ui = engine::ui;

// std::visit needs an overload for each alternative, so a new kind of pick without one fails to
// compile. Model picks share one text whatever their index.
std::string InfoPick::label() const {
    struct Label {
        std::string operator()(const Mob& m) const { return std::string(info::mob_name(m.kind)); }
        std::string operator()(const Class& c) const { return c.name; }
        std::string operator()(const Building& b) const { return std::string(info::building_name(b.kind)); }
        std::string operator()(const Model&) const { return "model"; }
    };
    return std::visit(Label{}, pick);
}

namespace info {

namespace {

// Indexed by tab number, so the order must match InfoState::tab, with "Models" at kModelsTab. A
// missing label would still compile and leave a null pointer at the end.
constexpr std::array<const char*, kInfoTabCount> kTabLabels{"Mobs", "Classes", "Buildings", "Models"};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The Changed filter reports a button when its interaction changes, not for as long as it is held,
// so one press of a turn button adds its angle once. The components are copied out, and the caller
// works on them after the query has ended.
template <class C>
std::vector<std::pair<ecs::Entity, C>> pressed(ecs::World& world) {
    std::vector<std::pair<ecs::Entity, C>> out;
    for (auto [e, interaction, c] :
         world.query<const ui::Interaction&, const C&>(ecs::Changed<ui::Interaction>{}))
        if (interaction == ui::Interaction::Pressed) out.emplace_back(e, c);
    return out;
}

template <class M>
std::vector<ecs::Entity> all_with(ecs::World& world) {
    std::vector<ecs::Entity> out;
    for (auto [e, m] : world.query<const M&>())
        out.push_back(e);
    return out;
}

// Built once under the root and not inside InfoContent: typing changes the content key, and a
// rebuild there would despawn the field together with its text.
void filter_row(build::Parent root) {
    ui::Node row = build::row(8, ui::AlignItems::Center);
    row.display = ui::Display::None;  // shown on the "Models" tab only
    const build::Parent r = root.at(root.spawn_child(row, ModelFilterRow{}));
    const ecs::Entity field =
        r.spawn_child(ui::Node{.width = ui::px(220),
                               .height = ui::px(30),
                               .padding = ui::UiRect::horizontal(ui::px(8)),
                               .border = ui::UiRect::all(ui::px(2)),
                               .align_items = ui::AlignItems::Center},
                      ui::BorderRadius::all(4), ui::BackgroundColor{palette::kPanel},
                      ui::BorderColor{ui::Color::transparent()}, ui::Interaction::None,
                      TextField{.text = {}, .placeholder = "filter models...", .max_len = 40}, ModelFilter{});
    build::label(r.at(field), "filter models...", {13, palette::kPlaceholder}, TextFieldLabel{});
    const ecs::Entity rescan =
        r.spawn_child(ui::Node{.padding = ui::UiRect::axes(ui::px(10), ui::px(4))}, ui::BorderRadius::all(4),
                      ui::BackgroundColor{palette::kButton}, ui::Interaction::None, ModelRescan{});
    build::label(r.at(rescan), "Rescan", {12, palette::kText});
}

}  // namespace

// Only the range of a model index is checked, not whether the pick suits the tab; update_info
// clears the pick on a tab change for that reason. With 3 models, Model{3} is dropped and the
// "Models" tab falls back to Model{0}; with 0 models it gets none.
std::optional<InfoPick> default_pick(uint8_t tab, std::optional<InfoPick> pick, size_t model_count) {
    if (pick)
        if (const auto* m = std::get_if<InfoPick::Model>(&pick->pick); m && m->index >= model_count)
            pick.reset();
    if (pick) return pick;
    if (tab == kModelsTab) {
        if (model_count > 0) return InfoPick{InfoPick::Model{0}};
        return std::nullopt;
    }
    // Not const, so that the first entry can be moved out.
    std::vector<InfoPick> entries = tab_entries(tab);
    if (entries.empty()) return std::nullopt;
    return std::move(entries.front());
}

void setup_info(ecs::World& world) {
    // The model list is read again on every visit.
    rescan_models(world);
    // No notice line: nothing on this screen talks to a server.
    const build::Parent root = build::screen(world.commands());
    build::title(root, "Game Info", 48);
    const build::Parent tabs = root.at(root.spawn_child(build::row(8)));
    for (uint8_t i = 0; i < kInfoTabCount; ++i) {
        const ecs::Entity b = tabs.spawn_child(
            ui::Node{.padding = ui::UiRect::axes(ui::px(16), ui::px(7))}, ui::BorderRadius::all(6),
            ui::BackgroundColor{palette::kButton}, ui::Interaction::None, InfoTabButton{i});
        build::label(tabs.at(b), kTabLabels[i], {16, palette::kText});
    }
    filter_row(root);
    // Left empty here. The first update fills it, because an unset InfoState::shown equals no key.
    root.spawn_child(build::row(0, ui::AlignItems::Start), InfoContent{});
    build::action_button(root, build::kMenuButton, "Back", MenuAction::Back);
}

void update_info(ecs::World& world) {
    // 1. Back leaves at once.
    const std::vector<MenuAction> actions = screens::actions(world);
    // Returning here drops other presses of the same pass and leaves the content alone.
    if (std::find(actions.begin(), actions.end(), MenuAction::Back) != actions.end()) {
        world.resource_mut<ecs::NextState<AppState>>().set(AppState::Intro);
        return;
    }

    const auto tab_presses = pressed<InfoTabButton>(world);
    const auto entry_presses = pressed<InfoEntryButton>(world);
    const auto turn_presses = pressed<InfoRotateButton>(world);
    InfoState& state = world.resource_mut<InfoState>();
    ModelBrowser& browser = world.resource_mut<ModelBrowser>();

    // 2.-4. Tabs, entries, turn buttons.
    for (const auto& [e, tab] : tab_presses)
        if (tab.tab != state.tab && tab.tab < kInfoTabCount) {
            state.tab = tab.tab;
            // The old tab's pick would pass through default_pick unchanged, so it has to go.
            // Pressing the current tab again keeps the pick.
            state.pick.reset();
        }
    for (const auto& [e, entry] : entry_presses)
        state.pick = entry.pick;
    // The turn buttons turn the model, or on "Models" move the camera round it.
    for (const auto& [e, turn] : turn_presses)
        (state.tab == kModelsTab ? browser.yaw : state.yaw) += turn.angle;

    // 5. Tab colours, every frame.
    for (auto [e, tab, background] : world.query<const InfoTabButton&, ui::BackgroundColor&>()) {
        const ui::Color want = tab.tab == state.tab ? palette::kAccent : palette::kButton;
        // Compared first and written through mut() only on a difference, so that an unchanged
        // colour does not count as a change.
        if (background->color != want) background.mut().color = want;
    }
    // 6. The model filter belongs to the "Models" tab.
    build::set_shown<ModelFilterRow>(world, state.tab == kModelsTab);
    // 7. The filter, lower-cased.
    const std::string filter = lower_ascii(build::field_text<ModelFilter>(world));

    // 8. Every tab but an empty "Models" tab shows a picked entry.
    state.pick = default_pick(state.tab, std::move(state.pick), browser.entries.size());

    // 9.-10. The stage model turns on the tabs 0 to 2; on "Models" it stands as the browser says and the
    // camera orbits it.
    const float turn = world.resource<ecs::Time>().delta_secs() * kTurnSpeed;
    const InfoStage& stage = world.resource<InfoStage>();
    if (state.tab != kModelsTab) {
        state.yaw += turn;
        // The rotation is set from the summed yaw, not added to the old one, so a freshly spawned
        // model carries on at the same angle. The lookup may find nothing while the model's spawn
        // is still queued.
        if (stage.model)
            if (auto t = world.get_mut<ecs::Transform>(*stage.model))
                t.mut().rotation = glm::angleAxis(state.yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    } else {
        // Transform and orbit are written on each pass and are not part of the key, so changing
        // them moves the picture without rebuilding the content.
        if (browser.spin) browser.yaw += turn;
        if (stage.model)
            if (auto t = world.get_mut<ecs::Transform>(*stage.model)) t.mut() = browser_transform(browser);
        if (const auto camera = first_stage_camera(world))
            world.commands().entity(*camera).insert(orbit(browser).transform());
    }

    // 11. The content and the stage model follow the key: pick, stage readiness, tab and filter.
    InfoContentKey key{state.pick, stage.image.has_value(), state.tab, filter};
    // The stage image coming into being flips stage_ready and forces one more rebuild, which shows
    // the picture and places the camera.
    if (state.shown == key) return;
    state.shown = std::move(key);
    auto& commands = world.commands();
    for (ecs::Entity content : all_with<InfoContent>(world)) {
        commands.entity(content).despawn_children();
        build_info_content({commands, content}, state, stage, browser, filter);
    }
    // Without WorldAssets the content is built but the stage is left alone. ensure_info_stage
    // waits for the same resource, and the image it then makes changes the key and leads back
    // here.
    if (const auto* assets = world.get_resource<WorldAssets>())
        refresh_stage(commands, world.resource_mut<InfoStage>(), *assets,
                      world.get_resource<engine::assets::AssetServer>(), browser, state.pick,
                      first_stage_camera(world));
}

// The stage resource must be emptied along with the entities: ensure_info_stage does nothing while
// an image is set, and refresh_stage would despawn the old model a second time.
void cleanup_info(ecs::World& world) {
    auto& commands = world.commands();
    for (ecs::Entity e : all_with<InfoStageEntity>(world))
        commands.despawn(e);
    world.resource_mut<InfoStage>() = {};
    world.resource_mut<InfoState>().shown.reset();
    // The view and the display transform start afresh on every visit; the list stays.
    ModelBrowser& browser = world.resource_mut<ModelBrowser>();
    // The new value is complete before it is assigned, so moving the list out of the same object
    // works. Fields not named here take their defaults.
    browser = ModelBrowser{.entries = std::move(browser.entries), .missing = browser.missing};
}

}  // namespace info
}  // namespace client
