/*
 * Builds the HUD's node tree when a game is entered and clears the state behind it when the game
 * is left. setup_hud queues the spawns through the world's commands: first the label layer, then
 * the root, to which the helper functions add one part after another. Nodes start with fixed
 * sizes, hidden or with placeholder values, and carry marker components by which other systems
 * find them. Pictures are given only as an IconPath; apply_icon_paths copies them into the image
 * nodes on later frames. teardown_hud resets resources only and despawns nothing itself.
 */
#include "client/src/ui/hud/layout.hpp"

#include <vector>

#include <fmt/format.h>

#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/hud/actionbar.hpp"
#include "client/src/ui/hud/held.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/src/world/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace client::setup {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
using build::Parent;

namespace {

constexpr ui::Color kPanel = ui::Color::srgba(0.12f, 0.12f, 0.16f, 0.92f);
constexpr ui::Color kShadow = ui::Color::srgba(0.15f, 0.15f, 0.18f, 0.9f);
constexpr ui::Color kBarRedBack = ui::Color::srgb(0.20f, 0.08f, 0.08f);
constexpr ui::Color kBarRedFill = ui::Color::srgb(0.75f, 0.20f, 0.20f);
// A format string, not a path: the item name goes into the braces, so "Bread" gives
// textures/items/Bread.png.
constexpr const char* kItemIcon = "textures/items/{}.png";

// Takes the node by value so that a call can pass just the fields it sets; the position type is
// then forced, whatever the caller gave. Without it left, top, right and bottom would not pin the
// node to its parent's edges.
ui::Node absolute(ui::Node node) {
    node.position_type = ui::PositionType::Absolute;
    return node;
}

// The empty default value is for nodes whose words are filled in later through their marker.
ui::Text text(float size, ui::Color color = palette::kText, std::string value = {}) {
    return ui::Text{.text = std::move(value), .font_size = size, .color = color};
}

// Sits in the top left corner. BlocksClicks goes together with an Interaction here and in the
// other parts, because hud::ui_hover_system looks only at nodes that have both.
void player_plate(Parent hud) {
    const Parent plate = hud.at(hud.spawn_child(absolute({.left = ui::px(12),
                                                          .top = ui::px(12),
                                                          .width = ui::px(220),
                                                          .height = ui::px(70),
                                                          .padding = ui::UiRect::all(ui::px(8)),
                                                          .flex_direction = ui::FlexDirection::Column,
                                                          .row_gap = ui::px(4)}),
                                                ui::BorderRadius::all(6), ui::BackgroundColor{kPanel},
                                                BlocksClicks{}, ui::Interaction::None));
    plate.spawn_child(ui::Node{}, text(15), PlayerPlateText{});
    const ecs::Entity hp_back = plate.spawn_child(ui::Node{.width = ui::percent(100), .height = ui::px(10)},
                                                  ui::BackgroundColor{kBarRedBack});
    // The fill is a child of the dark back bar and sized in percent of it, so a width of 50
    // percent covers half the bar whatever the plate's width. Health starts full and experience,
    // below, starts empty until real values arrive.
    plate.at(hp_back).spawn_child(ui::Node{.width = ui::percent(100), .height = ui::percent(100)},
                                  ui::BackgroundColor{kBarRedFill}, PlayerHpBar{});
    const ecs::Entity xp_back = plate.spawn_child(ui::Node{.width = ui::percent(100), .height = ui::px(6)},
                                                  ui::BackgroundColor{ui::Color::srgb(0.20f, 0.10f, 0.30f)});
    plate.at(xp_back).spawn_child(ui::Node{.width = ui::percent(0), .height = ui::percent(100)},
                                  ui::BackgroundColor{ui::Color::srgb(0.60f, 0.20f, 0.90f)}, PlayerXpBar{});
    // The fixed height keeps the row's place in the column while both icons are hidden and the
    // text is empty.
    const Parent buffs = plate.at(plate.spawn_child(ui::Node{.height = ui::px(16),
                                                             .align_items = ui::AlignItems::Center,
                                                             .row_gap = ui::px(4),
                                                             .column_gap = ui::px(4)}));
    // One node value serves both icons. They start undisplayed and so take no room beside the buff
    // text.
    const ui::Node icon{.display = ui::Display::None, .width = ui::px(16), .height = ui::px(16)};
    buffs.spawn_child(icon, ui::ImageNode{}, IconPath{fmt::format(kItemIcon, "Bread")}, BuffIconBread{});
    buffs.spawn_child(ui::Node{}, text(12, ui::Color::srgb(0.20f, 0.90f, 0.20f)), PlayerBuffText{});
    buffs.spawn_child(icon, ui::ImageNode{}, IconPath{fmt::format(kItemIcon, "Campfire")},
                      BuffIconCampfire{});
}

// Starts 240 px from the left: the player plate's offset of 12, its width of 220 and a gap of 8. A
// wider player plate would run into it unless this offset moves too.
void target_plate(Parent hud) {
    const Parent plate = hud.at(hud.spawn_child(absolute({.display = ui::Display::None,
                                                          .left = ui::px(240),
                                                          .top = ui::px(12),
                                                          .width = ui::px(220),
                                                          .height = ui::px(54),
                                                          .padding = ui::UiRect::all(ui::px(8)),
                                                          .flex_direction = ui::FlexDirection::Column,
                                                          .row_gap = ui::px(4)}),
                                                ui::BorderRadius::all(6), ui::BackgroundColor{kPanel},
                                                TargetPlate{}, BlocksClicks{}, ui::Interaction::None));
    plate.spawn_child(ui::Node{}, text(15), TargetPlateText{});
    const ecs::Entity back = plate.spawn_child(ui::Node{.width = ui::percent(100), .height = ui::px(10)},
                                               ui::BackgroundColor{kBarRedBack}, TargetHpBarBg{});
    // The back bar carries a marker of its own, unlike the player's, so it can be addressed apart
    // from the fill.
    plate.at(back).spawn_child(ui::Node{.width = ui::percent(100), .height = ui::percent(100)},
                               ui::BackgroundColor{kBarRedFill}, TargetHpBar{});
}

// Stands 6 px above the chat bar, whose upper edge is at 12 + 36 = 48 px from the bottom. The box
// is 8 px wider than the log inside it, and that strip holds the scroll track.
void chat_box(Parent hud) {
    const Parent box = hud.at(hud.spawn_child(
        absolute({.left = ui::px(12), .bottom = ui::px(54), .width = ui::px(428), .height = ui::px(220)}),
        ChatBox{}, BlocksClicks{}, ui::Interaction::None));
    // Lines are packed towards the end of the column, so a few of them sit at the bottom next to
    // the input bar rather than at the top. Its width equals the chat bar's 420 px.
    box.spawn_child(ui::Node{.width = ui::px(420),
                             .height = ui::percent(100),
                             .padding = ui::UiRect::all(ui::px(6)),
                             .flex_direction = ui::FlexDirection::Column,
                             .justify_content = ui::JustifyContent::End,
                             .overflow = ui::Overflow::scroll_y()},
                    ui::BorderRadius::all(4),
                    ui::BackgroundColor{ui::Color::srgba(0.05f, 0.05f, 0.08f, 0.55f)}, ui::ScrollPosition{},
                    ChatLogText{});
    // With a width of 5 px and 1 px left free on the right, the track covers 422 to 427 of the
    // box's 428 px and so stays clear of the 420 px log. It is a sibling of the log, not a child,
    // so it does not scroll away with the lines.
    const ecs::Entity track =
        box.spawn_child(absolute({.display = ui::Display::None,
                                  .right = ui::px(1),
                                  .top = ui::px(4),
                                  .bottom = ui::px(4),
                                  .width = ui::px(5)}),
                        ui::BorderRadius::all(2.5f), ui::BackgroundColor{ui::Color::srgba(1, 1, 1, 0.08f)},
                        ChatScrollTrack{});
    // Top and height are only starting values. The thumb is placed relative to the track, so its
    // offsets count from the track's upper edge.
    box.at(track).spawn_child(absolute({.top = ui::px(0), .width = ui::percent(100), .height = ui::px(20)}),
                              ui::BorderRadius::all(2.5f),
                              ui::BackgroundColor{ui::Color::srgba(1, 1, 1, 0.35f)}, ChatScrollThumb{});
}

// Hidden at first. The node is both the visible bar and the text field: focus lands on the entity
// that carries ChatBar, which is how hud::game_field_capture tells the chat from other fields.
void chat_bar(Parent hud) {
    const Parent bar = hud.at(hud.spawn_child(absolute({.display = ui::Display::None,
                                                        .left = ui::px(12),
                                                        .bottom = ui::px(12),
                                                        .width = ui::px(420),
                                                        .height = ui::px(36),
                                                        .padding = ui::UiRect::horizontal(ui::px(8)),
                                                        .align_items = ui::AlignItems::Center}),
                                              ui::BorderRadius::all(4),
                                              ui::BackgroundColor{ui::Color::srgb(0.15f, 0.15f, 0.18f)},
                                              ChatBar{}, BlocksClicks{}, ui::Interaction::None,
                                              TextField{.placeholder = "Say something...",
                                                        .max_len = 120,
                                                        .mode = TextFieldMode::Plain,
                                                        .spaces = true}));
    // Shows the field's placeholder, dimmed to an alpha of 0.4, from the start. The wording is
    // written twice, here and in the TextField, and both must be changed together.
    bar.spawn_child(ui::Node{}, text(14, palette::text_alpha(0.4f), "Say something..."), ChatInputText{});
}

void circle_buttons(Parent hud) {
    struct Circle {
        uint8_t value;
        const char* icon;
    };
    // The value is handed to CircleButton and is what tells the two buttons apart, so it has to
    // agree with the meaning given at that type; the order in this table only sets the order in
    // the row.
    static constexpr Circle kCircles[] = {{0, "textures/gui/BackPack.png"}, {1, "textures/gui/Chest.png"}};
    const Parent row = hud.at(hud.spawn_child(absolute(
        {.right = ui::px(16), .bottom = ui::px(16), .row_gap = ui::px(10), .column_gap = ui::px(10)})));
    for (const Circle& c : kCircles) {
        // A corner radius of 24 is half of the 48 px side, which turns the square into a circle. A
        // new size needs a new radius.
        const ecs::Entity b = row.spawn_child(
            ui::Node{.width = ui::px(48), .height = ui::px(48), .border = ui::UiRect::all(ui::px(2))},
            ui::BorderRadius::all(24), ui::BackgroundColor{palette::kButton},
            ui::BorderColor{palette::kFrame}, CircleButton{c.value}, BlocksClicks{}, ui::Interaction::None);
        // The numbers fill the button exactly: 48 less two borders of 2 leaves 44, and the icon
        // takes 26 plus two margins of 9. The margin alone centres it, as the button sets no
        // alignment.
        row.at(b).spawn_child(
            ui::Node{.width = ui::px(26), .height = ui::px(26), .margin = ui::UiRect::all(ui::px(9))},
            ui::ImageNode{}, IconPath{c.icon});
    }
}

void top_right_buttons(Parent hud) {
    const Parent row = hud.at(hud.spawn_child(
        absolute({.right = ui::px(16), .top = ui::px(12), .row_gap = ui::px(8), .column_gap = ui::px(8)})));
    // The marker's type is deduced, so each call attaches a different component and the buttons
    // can be queried separately. They have no fixed width; the padding around the label decides
    // it.
    const auto button = [&](const char* label, auto marker) {
        const ecs::Entity b =
            row.spawn_child(ui::Node{.padding = ui::UiRect::axes(ui::px(14), ui::px(6)),
                                     .border = ui::UiRect::all(ui::px(2))},
                            ui::BorderRadius::all(6), ui::BackgroundColor{palette::kButton},
                            ui::BorderColor{palette::kFrame}, marker, BlocksClicks{}, ui::Interaction::None);
        row.at(b).spawn_child(ui::Node{}, text(13, palette::kText, label));
    };
    button("Tune", TuningOpenButton{});
    button("Admin", AdminOpenButton{});
}

void gather_row(Parent hud) {
    // The row spans the whole screen width, with left and right both 0, only so that it can centre
    // the bar inside it. It carries no BlocksClicks, so this wide strip does not count as HUD
    // under the pointer.
    const Parent row = hud.at(hud.spawn_child(absolute({.left = ui::px(0),
                                                        .right = ui::px(0),
                                                        .bottom = ui::px(46),
                                                        .justify_content = ui::JustifyContent::Center})));
    const Parent bar = row.at(row.spawn_child(ui::Node{.display = ui::Display::None,
                                                       .width = ui::px(280),
                                                       .height = ui::px(22),
                                                       .border = ui::UiRect::all(ui::px(2))},
                                              ui::BorderRadius::all(4), ui::BackgroundColor{kPanel},
                                              ui::BorderColor{palette::kFrame}, GatherBar{}));
    // Anchored on the left and stretched from top to bottom, so that changing the width alone
    // makes it grow to the right. It starts at 0 percent.
    bar.spawn_child(
        absolute({.left = ui::px(0), .top = ui::px(0), .bottom = ui::px(0), .width = ui::percent(0)}),
        ui::BorderRadius::all(2), ui::BackgroundColor{ui::Color::srgb(0.55f, 0.42f, 0.20f)}, GatherBarFill{});
    // Spawned after the fill so that the words are drawn over it. Left and right of 0 centre the
    // text on the whole bar, not on the filled part.
    bar.spawn_child(absolute({.left = ui::px(0),
                              .right = ui::px(0),
                              .top = ui::px(2),
                              .justify_content = ui::JustifyContent::Center}),
                    ui::Text{.font_size = 13, .color = palette::kText, .justify = ui::JustifyText::Center},
                    ui::TextShadow{{1, 1}, kShadow}, GatherBarLabel{});
}

}  // namespace

void setup_hud(ecs::World& world) {
    auto& cmd = world.commands();
    // 1. The label layer, beneath everything and transparent to the pointer.
    cmd.spawn(
        absolute(
            {.left = ui::px(0), .top = ui::px(0), .width = ui::percent(100), .height = ui::percent(100)}),
        ui::GlobalZIndex{-10}, ui::NotPickable{}, WorldLabelLayer{}, GameEntity{});

    // 2. The HUD root; its children draw in spawn order.
    const Parent hud{cmd, cmd.spawn(absolute({.width = ui::percent(100), .height = ui::percent(100)}),
                                    ui::BackgroundColor{ui::Color::transparent()}, HudRoot{}, GameEntity{})};
    player_plate(hud);
    target_plate(hud);
    chat_box(hud);
    // Spawned in the middle of the list, yet its global z index lifts it over the parts that are
    // spawned after it.
    hud.spawn_child(absolute({.display = ui::Display::None, .width = ui::px(32), .height = ui::px(32)}),
                    ui::ImageNode{}, ui::GlobalZIndex{50}, HeldItemVisual{});
    chat_bar(hud);
    circle_buttons(hud);
    hud.spawn_child(absolute({.left = ui::percent(50), .top = ui::px(8)}),
                    text(14, palette::text_alpha(0.9f)), ui::TextShadow{{1.5f, 1.5f}, kShadow}, FpsText{});
    top_right_buttons(hud);
    gather_row(hud);
    // Only the root's entity is passed on; the action bar builds its own row beneath it.
    actionbar::spawn_actionbar(cmd, hud.entity);
    // NotPickable keeps the tooltip from taking the pointer away from the control it describes.
    // The width is only capped, so short texts get a narrow box.
    const ecs::Entity tooltip =
        hud.spawn_child(absolute({.display = ui::Display::None,
                                  .max_width = ui::px(260),
                                  .padding = ui::UiRect::all(ui::px(8)),
                                  .border = ui::UiRect::all(ui::px(1))}),
                        ui::GlobalZIndex{50}, ui::NotPickable{}, ui::BorderRadius::all(4),
                        ui::BackgroundColor{ui::Color::srgba(0.04f, 0.04f, 0.08f, 0.95f)},
                        ui::BorderColor{palette::kFrame}, TooltipRoot{});
    hud.at(tooltip).spawn_child(ui::Node{}, text(13), TooltipBox{});
}

// Resources outlive a game, unlike the nodes, so whatever is not reset here would still be set
// when the next game is entered.
void teardown_hud(ecs::World& world) {
    world.resource_mut<HudFlags>() = HudFlags{};
    world.resource_mut<AdminState>() = AdminState{};
    world.resource_mut<HeldItem>() = HeldItem{};
    // The map holds handles of nodes beneath the label layer, which leave with it. Kept, they
    // would carry the last game's nodes into the next one.
    world.resource_mut<WorldLabels>().labels.clear();
    world.resource_mut<ChatLog>().entries.clear();
    world.resource_mut<ChatExtras>().entries.clear();
    world.resource_mut<CurrentTarget>() = CurrentTarget{};
    // This must be done here: hud::game_field_capture, which otherwise updates the value, runs
    // only in the game state and could not release the keyboard afterwards.
    world.resource_mut<KeyboardCaptured>().value = false;
    // The focused field may be a HUD node that is about to go, so its handle is dropped.
    world.resource_mut<TextFocus>().entity.reset();
}

void apply_icon_paths(ecs::World& world) {
    // The test for the default image makes this a one-time step: a picture that has been set, here
    // or by another system, is not overwritten. Write access is taken only when there is something
    // to write, and an empty path leaves the node alone.
    for (auto [e, path, image] : world.query<const IconPath&, ui::ImageNode&>())
        if (image->is_default() && !path.path.empty()) image.mut().path = path.path;
}

}  // namespace client::setup
