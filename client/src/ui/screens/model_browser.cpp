/*
 * Scans the models folder for .glb files and runs the tab that lists them, shows the picked one
 * and edits its display transform. ModelBrowser is the shared state: the scan fills its entries,
 * mouse and buttons change its camera and transform values, and the labels are rewritten from it
 * when it changes. A pick is an index into the sorted entries, so it holds only until the next
 * scan. Nodes are tied to behaviour by marker components, which the builders attach and the
 * per-frame systems query.
 */
#include "client/src/ui/screens/model_browser.hpp"

#include <algorithm>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/src/asset_folder.hpp"
#include "client/src/crashlog.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/copy_text.hpp"
#include "client/src/ui/screens/info_stage.hpp"
#include "client/src/ui/transform_axes.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/text/utf8.hpp"

namespace client::info {
namespace ecs = engine::ecs;
namespace fs = std::filesystem;
namespace platform = engine::platform;
namespace ui = engine::ui;

namespace {

// Compared with paths relative to the models folder, so it matches a folder directly below it. The
// trailing slash keeps a file such as "suggested.glb" out.
constexpr std::string_view kSuggestedFolder = "suggested/";
constexpr ui::Color kSuggested = ui::Color::srgb(0.95f, 0.80f, 0.25f);
constexpr ui::Color kMissingText = ui::Color::srgba(0.90f, 0.30f, 0.30f, 0.8f);

// Radians of yaw per pixel: a drag of 100 px turns the camera by 2 radians, about 115 degrees.
constexpr float kOrbitPerPixel = 0.02f;
constexpr float kLiftPerPixel = 0.005f;
constexpr float kPanPerPixel = 0.005f;
constexpr float kZoomPerStep = 0.3f;
// Pixels of list travel per wheel step, a little more than one 26 px row.
constexpr float kListPerStep = 36.0f;
// Limits that keep the camera target near the stage, so a long drag cannot lose the model for
// good.
constexpr float kMinPanX = -8.0f, kMaxPanX = 8.0f;
constexpr float kMinPanY = -4.0f, kMaxPanY = 8.0f;
// The lower limit stays above zero, so zooming in never puts the camera on its target.
constexpr float kMinDistance = 0.6f, kMaxDistance = 30.0f;

// Accepts the extension in either case, so "Tree.GLB" counts. A file named just ".glb" has no
// extension by the rules of std::filesystem and is refused.
bool is_glb(const fs::path& file) {
    const std::string ext = file.extension().string();
    // Four characters, as the extension includes its dot; the next lines compare what follows it.
    if (ext.size() != 4) return false;
    std::string lower = ext.substr(1);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "glb";
}

// A file name as text: bytes that are no UTF-8 become U+FFFD.
std::string shown_name(std::string_view bytes) {
    std::string out;
    // A valid sequence moves on by its whole length, an invalid byte by one, so decoding picks up
    // again right after the damage. The bytes 'a', 0xFF, 'b' come out as "a", U+FFFD, "b".
    for (size_t i = 0; i < bytes.size();) {
        if (const auto d = engine::text::utf8::decode(bytes, i)) {
            out.append(bytes.substr(i, d->length));
            i += d->length;
        } else {
            engine::text::utf8::append(out, U'\uFFFD');
            ++i;
        }
    }
    return out;
}

bool suggested(std::string_view path) {
    return path.starts_with(kSuggestedFolder);
}

// The list row's text and colour.
std::pair<std::string, ui::Color> entry_text(std::string_view path) {
    if (suggested(path)) return {fmt::format("★ {}", path), kSuggested};
    return {std::string(path), palette::kText};
}

ui::Text text(std::string s, float size, ui::Color color = palette::kText) {
    return ui::Text{.text = std::move(s), .font_size = size, .color = color};
}

ui::Node padded_button() {
    return ui::Node{.padding = ui::UiRect::axes(ui::px(10), ui::px(4))};
}

// The marker sits on the same entity as the Interaction, which is what lets pressed<Marker> find
// the button. The label is a child without a marker.
template <class Marker>
ecs::Entity small_button(widgets::Parent parent, std::string label, Marker marker) {
    const ecs::Entity b =
        parent.spawn_child(padded_button(), ui::BorderRadius::all(4), ui::BackgroundColor{palette::kButton},
                           ui::Interaction::None, std::move(marker));
    parent.at(b).spawn_child(ui::Node{}, text(std::move(label), 12));
    return b;
}

// Shows either one note, when the folder is missing or nothing matches, or a button per matching
// file. The caller passes the filter already lower-cased.
void model_list(widgets::Parent parent, const InfoState& state, const ModelBrowser& browser,
                std::string_view filter) {
    ui::Node node = build::column(4);
    node.width = ui::px(230);
    node.max_height = ui::px(560);
    node.padding = ui::UiRect::all(ui::px(4));
    node.margin.right = ui::px(16);
    // With the height capped at 560 px, longer lists overflow and scroll; info_model_view moves
    // the offset through the ModelListScroll marker.
    node.overflow = ui::Overflow::scroll_y();
    const widgets::Parent list =
        parent.at(parent.spawn_child(node, ui::BorderRadius::all(4), ui::BackgroundColor{palette::kPanel},
                                     ui::ScrollPosition{}, ui::RelativeCursorPosition{}, ModelListScroll{}));
    const auto note = [&](std::string s, ui::Color color) {
        list.spawn_child(ui::Node{.padding = ui::UiRect::all(ui::px(8))}, text(std::move(s), 12, color));
    };
    if (browser.missing) {
        note("models dir not found\n(looked in assets/models,\nclient/assets/models,\nexe-dir variants)",
             kMissingText);
        return;
    }
    bool any = false;
    // The loop counts through all entries, filtered out or not, because the index goes into the
    // pick. Counting just the visible rows would open the wrong file as soon as a filter is typed.
    for (size_t i = 0; i < browser.entries.size(); ++i) {
        const std::string& path = browser.entries[i].path;
        if (!filter.empty()) {
            // Only a copy is lowered, so the row keeps the real spelling. The filter "tree" finds
            // "props/OakTree.glb", and folder names match as well.
            std::string lower = path;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (lower.find(filter) == std::string::npos) continue;
        }
        any = true;
        const InfoPick pick{InfoPick::Model{i}};
        const bool picked = state.pick == pick;
        // Zero flex_shrink keeps rows at 26 px. Allowed to shrink, they could be squeezed into the
        // capped height instead of overflowing it.
        const ecs::Entity b = list.spawn_child(
            ui::Node{.width = ui::px(214),
                     .height = ui::px(26),
                     .padding = ui::UiRect{ui::px(8), ui::px(0), ui::px(0), ui::px(0)},
                     .justify_content = ui::JustifyContent::Start,
                     .align_items = ui::AlignItems::Center,
                     .flex_shrink = 0},
            ui::BorderRadius::all(4), ui::BackgroundColor{picked ? palette::kAccent : palette::kButton},
            ui::Interaction::None, InfoEntryButton{pick});
        auto [label, color] = entry_text(path);
        list.at(b).spawn_child(ui::Node{}, text(std::move(label), 12, color));
    }
    // Tells an empty folder from a filter that matches nothing.
    if (!any) note(browser.entries.empty() ? "(no .glb files)" : "(no matches)", palette::text_alpha(0.5f));
}

// One line of the transform editor: label, minus, value, plus. The axis number indexes kAxes and
// is stored in both buttons and the value label, so one set of systems serves all rows.
void axis_row(widgets::Parent column, const ModelBrowser& browser, uint8_t axis) {
    const widgets::Parent row = column.at(column.spawn_child(
        ui::Node{.width = ui::percent(100), .align_items = ui::AlignItems::Center, .column_gap = ui::px(6)}));
    row.spawn_child(ui::Node{.width = ui::px(56)},
                    text(std::string(transform_axes::kAxes[axis].label), 13, palette::text_alpha(0.65f)));
    // The direction lies in the sign of the stored step; the button handler just adds what it
    // finds.
    model_nudge_button(row, axis, -transform_axes::kAxes[axis].step, "-");
    const ecs::Entity value =
        row.spawn_child(ui::Node{.width = ui::px(52), .justify_content = ui::JustifyContent::Center});
    row.at(value).spawn_child(ui::Node{},
                              text(transform_axes::value_text(transform_axes::value(browser, axis)), 13),
                              ModelValueLabel{axis});
    model_nudge_button(row, axis, transform_axes::kAxes[axis].step, "+");
}

// Always builds the picture and its hint, but the transform editor only for a valid pick. Controls
// updated later get a marker, the rest is fixed until the content is built again.
void view_column(widgets::Parent parent, const InfoState& state, const InfoStage& stage,
                 const ModelBrowser& browser) {
    ui::Node node = build::column(6);
    node.width = ui::px(340);
    node.align_items = ui::AlignItems::Center;
    const widgets::Parent column = parent.at(parent.spawn_child(node));

    // On this tab the turn buttons orbit the camera (the screen's update adds their angle to the yaw).
    const widgets::Parent stage_row = column.at(column.spawn_child(build::row(8, ui::AlignItems::Center)));
    rotate_button(stage_row, std::numbers::pi_v<float> / 4, "<");
    // Interaction and RelativeCursorPosition make the picture usable as a drag and zoom area:
    // info_model_view starts an orbit from a press on it and zooms or pans while the cursor is
    // over it.
    stage_row.spawn_child(
        ui::Node{.width = ui::px(240), .height = ui::px(240)},
        ui::ImageNode{.render_target = stage.image ? engine::render::ui_image_id(*stage.image) : 0},
        ui::Interaction::None, ui::RelativeCursorPosition{}, ModelViewImage{}, InfoStageImage{});
    rotate_button(stage_row, -std::numbers::pi_v<float> / 4, ">");

    const ModelEntry* picked = picked_model(state, browser);
    if (picked) {
        // Gold like its list row; the star marks the rows only.
        column.spawn_child(ui::Node{},
                           text(picked->path, 16, suggested(picked->path) ? kSuggested : palette::kText));
        // Size in units of 1024 bytes with one decimal: 1536 bytes read as 1.5 KB.
        column.spawn_child(ui::Node{}, text(fmt::format("models/{} — {:.1f} KB", picked->path,
                                                        static_cast<float>(picked->size) / 1024.0f),
                                            11, palette::text_alpha(0.5f)));
    } else {
        column.spawn_child(ui::Node{}, text("(none)", 16));
    }
    column.spawn_child(
        ui::Node{}, text("drag = orbit · wheel = zoom · right-drag = pan", 11, palette::text_alpha(0.45f)));
    if (!picked) {
        // With the folder missing there is nothing to pick, and the list already says so.
        if (!browser.missing)
            column.spawn_child(ui::Node{}, text("Pick a model on the left.", 13, palette::text_alpha(0.5f)));
        return;
    }

    ui::Node heading;
    heading.margin.top = ui::px(8);
    column.spawn_child(heading, text("Display transform", 13, palette::text_alpha(0.55f)));
    // Takes its count from kAxes, so a further axis there gets its row here without a change.
    for (uint8_t axis = 0; axis < transform_axes::kAxes.size(); ++axis)
        axis_row(column, browser, axis);
    column.spawn_child(ui::Node{}, text(transform_axes::readout_text(browser), 12, palette::kAccent),
                       ModelReadout{});

    ui::Node resets{.column_gap = ui::px(6)};
    resets.margin.top = ui::px(4);
    const widgets::Parent reset_row = column.at(column.spawn_child(resets));
    small_button(reset_row, "Reset", ModelReset{});
    small_button(reset_row, "Reset view", ModelViewReset{});
    const ecs::Entity spin = reset_row.spawn_child(padded_button(), ui::BorderRadius::all(4),
                                                   ui::BackgroundColor{palette::kButton},
                                                   ui::Interaction::None, ModelSpinToggle{});
    // The first text matches the current spin state; afterwards info_model_labels keeps it right
    // through the marker.
    reset_row.at(spin).spawn_child(ui::Node{}, text(browser.spin ? "Pause spin" : "Resume spin", 12),
                                   ModelSpinLabel{});

    const widgets::Parent copies = column.at(column.spawn_child(ui::Node{.column_gap = ui::px(6)}));
    model_copy_button(copies, kCopyGrip, "Copy Grip");
    model_copy_button(copies, kCopyTranslationScale, "Copy t/s");
}

// The counterpart of screens::actions for one component type: copies of the component from buttons
// that have just been pressed. The copies let the caller change the world afterwards, and the
// count tells repeated presses apart.
template <class C>
std::vector<C> pressed(ecs::World& world) {
    std::vector<C> out;
    for (auto [e, interaction, c] :
         world.query<const ui::Interaction&, const C&>(ecs::Changed<ui::Interaction>{}))
        if (interaction == ui::Interaction::Pressed) out.push_back(c);
    return out;
}

// One step of a running drag: the movement since the last frame, then the cursor kept for the next.
std::optional<glm::vec2> drag_step(std::optional<glm::vec2>& last, std::optional<glm::vec2> cursor) {
    std::optional<glm::vec2> delta;
    // The first step of a drag has no earlier cursor and so gives no movement. A cursor outside
    // the window empties `last`, so coming back elsewhere does not jump. From (100, 50) to (104,
    // 47) the step is (4, -3).
    if (cursor && last) delta = *cursor - *last;
    last = cursor;
    return delta;
}

// A missing clipboard is turned into a failed result, so both failures end in the same warning.
// Nothing is reported back to the caller.
void copy_to_clipboard(ecs::World& world, const std::string& text, std::string_view path) {
    auto* clipboard = world.get_resource_mut<platform::Clipboard>();
    const platform::ClipboardResult r =
        clipboard ? clipboard->set_text(text) : platform::ClipboardResult{false, "no clipboard"};
    if (r.ok)
        spdlog::info("model transform copied (models/{})", path);
    else
        spdlog::warn("clipboard copy failed: {}", r.error);
}

}  // namespace

// Uses the asset server's root when there is one, so the list shows files from where models are
// loaded. Otherwise the folder is searched from the program's directory; an empty path means that
// none was found.
fs::path models_folder(const ecs::World& world) {
    if (const auto* server = world.get_resource<engine::assets::AssetServer>())
        return server->root() / "models";
    if (const auto dir = locate_asset_dir(crashlog::exe_dir())) return *dir / "models";
    return {};
}

// Replaces the whole list, so earlier indices and pointers into it lose their meaning. An empty
// path or one that is no directory leaves no entries and sets `missing`; a readable folder without
// models leaves `missing` false.
void rescan_models(ModelBrowser& browser, const fs::path& root) {
    browser.entries.clear();
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec)) {
        browser.missing = true;
        return;
    }
    browser.missing = false;
    // Depth first over real folders only: a directory link is never entered, so a link loop cannot
    // repeat or hang the walk. Whatever cannot be read is left out.
    std::vector<fs::path> folders{root};
    // A stack of folders still to read takes the place of recursion, so deep nesting costs no call
    // depth.
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        // The error code overload does not throw when a folder cannot be opened; the loop is then
        // skipped and the walk goes on with the next folder.
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            std::error_code entry_ec;
            // Describes the entry itself and not what a link points to, which is how a real folder
            // is told from a link to one.
            const fs::file_status own = entry.symlink_status(entry_ec);
            if (entry_ec) continue;
            if (fs::is_directory(own)) {
                folders.push_back(entry.path());
                continue;
            }
            if (fs::is_symlink(own) && fs::is_directory(entry.status(entry_ec))) continue;
            // This check does follow links, so a link to a .glb file is listed, while a broken
            // link fails it and is left out.
            if (!entry.is_regular_file(entry_ec) || entry_ec || !is_glb(entry.path())) continue;
            const uintmax_t size = entry.file_size(entry_ec);
            if (entry_ec) continue;
            // The path is stored relative to the root with forward slashes on each platform, which
            // the "suggested/" test and the "models/" texts depend on.
            browser.entries.push_back(
                {shown_name(entry.path().lexically_relative(root).generic_string()), size});
        }
        ec.clear();
    }
    // Directory order is unspecified, so sorting gives the same indices for the same files. It
    // compares bytes: "Zed.glb" comes before "axe.glb".
    std::stable_sort(browser.entries.begin(), browser.entries.end(),
                     [](const ModelEntry& a, const ModelEntry& b) { return a.path < b.path; });
}

// Gets the folder first, then fills the world's own browser.
void rescan_models(ecs::World& world) {
    const fs::path root = models_folder(world);
    rescan_models(world.resource_mut<ModelBrowser>(), root);
}

// Writes the current display transform as a line of source text, with the model path as a comment.
// Any kind other than kCopyGrip gives the short form, which leaves out the rotation.
std::string copy_text(const ModelBrowser& b, uint8_t kind, std::string_view path) {
    if (kind == kCopyGrip)
        return fmt::format("Grip {{ t: {}, r: {}, s: {} }} // models/{}", copy_text::vec3(b.t),
                           copy_text::vec3(b.r), copy_text::number(b.s), path);
    return fmt::format("t: {}, s: {}, // models/{}", copy_text::vec3(b.t), copy_text::number(b.s), path);
}

// Null for no pick, a pick of another sort, or an index past the list. The pointer leads into
// browser.entries and must not be kept over a rescan.
const ModelEntry* picked_model(const InfoState& state, const ModelBrowser& browser) {
    if (!state.pick) return nullptr;
    const auto* model = std::get_if<InfoPick::Model>(&state.pick->pick);
    if (!model || model->index >= browser.entries.size()) return nullptr;
    return &browser.entries[model->index];
}

// The button carries its whole effect, axis and signed amount, so the handler needs no table of
// buttons.
ecs::Entity model_nudge_button(widgets::Parent parent, uint8_t axis, float delta,
                               std::string_view character) {
    const ecs::Entity b = parent.spawn_child(ui::Node{.width = ui::px(26),
                                                      .height = ui::px(24),
                                                      .justify_content = ui::JustifyContent::Center,
                                                      .align_items = ui::AlignItems::Center},
                                             ui::BorderRadius::all(4), ui::BackgroundColor{palette::kButton},
                                             ui::Interaction::None, ModelNudge{delta, axis});
    parent.at(b).spawn_child(ui::Node{}, text(std::string(character), 15));
    return b;
}

// Differs from small_button by the icon before the label; the kind stored in it selects the text
// form in copy_text.
ecs::Entity model_copy_button(widgets::Parent parent, uint8_t kind, std::string_view label) {
    ui::Node node = padded_button();
    node.column_gap = ui::px(5);
    node.align_items = ui::AlignItems::Center;
    const ecs::Entity b =
        parent.spawn_child(node, ui::BorderRadius::all(4), ui::BackgroundColor{palette::kButton},
                           ui::Interaction::None, ModelCopy{kind});
    const widgets::Parent button = parent.at(b);
    build::copy_icon(button);
    button.spawn_child(ui::Node{}, text(std::string(label), 12));
    return b;
}

void build_model_tab(widgets::Parent parent, const InfoState& state, const InfoStage& stage,
                     const ModelBrowser& browser, std::string_view filter) {
    model_list(parent, state, browser, filter);
    view_column(parent, state, stage, browser);
}

void info_model_view(ecs::World& world) {
    // Read every frame, so that wheel steps of another tab are never applied later.
    const auto wheels = world.read_messages<platform::MouseWheel>();
    // Stops after the wheel messages are read but before any input is applied, so drags and zoom
    // act on the models tab alone.
    if (world.resource<InfoState>().tab != kModelsTab) return;

    std::optional<glm::vec2> cursor;
    // Stays empty without a primary window or when the window reports no cursor; drag_step then
    // pauses the drag.
    for (auto [e, window] : world.query<const platform::Window&>(ecs::With<platform::PrimaryWindow>{}))
        cursor = window.cursor_position();
    bool view_pressed = false, over_view = false, over_list = false;
    for (auto [e, interaction, rel] : world.query<const ui::Interaction&, const ui::RelativeCursorPosition&>(
             ecs::With<ModelViewImage>{})) {
        view_pressed = view_pressed || interaction == ui::Interaction::Pressed;
        over_view = over_view || rel.cursor_over;
    }
    for (auto [e, rel] : world.query<const ui::RelativeCursorPosition&>(ecs::With<ModelListScroll>{}))
        over_list = over_list || rel.cursor_over;
    const auto* buttons = world.get_resource<platform::ButtonInput<platform::MouseButton>>();
    const auto held = [&](platform::MouseButton b) { return buttons && buttons->pressed(b); };

    // Written only when something moves, so that the labels follow real changes only.
    auto browser = world.resource_tracked<ModelBrowser>();
    // A press on the picture starts the orbit; after that the stored cursor keeps it going while
    // the button is held, even when the pointer leaves the picture.
    if (held(platform::MouseButton::Left) && (view_pressed || browser->orbit_drag)) {
        // drag_step works on a copy, because handing it the stored value would need write access
        // on frames where nothing moves.
        std::optional<glm::vec2> last = browser->orbit_drag;
        if (const auto d = drag_step(last, cursor)) {
            // A step of (10, -20) adds 0.2 to the yaw and 0.1 to pan.y. The yaw has no limit, the
            // height is clamped.
            browser.mut().yaw += d->x * kOrbitPerPixel;
            browser.mut().pan.y = std::clamp(browser->pan.y - d->y * kLiftPerPixel, kMinPanY, kMaxPanY);
        }
        if (last != browser->orbit_drag) browser.mut().orbit_drag = last;
    } else if (browser->orbit_drag) {
        // Forgetting the cursor on release lets the next drag start without movement from the old
        // position.
        browser.mut().orbit_drag.reset();
    }
    // Panning starts from hovering the picture with the right button down, not from its
    // Interaction, and then goes on outside the picture like the orbit.
    if (held(platform::MouseButton::Right) && (over_view || browser->pan_drag)) {
        std::optional<glm::vec2> last = browser->pan_drag;
        if (const auto d = drag_step(last, cursor)) {
            // The two axes have opposite signs: a step of (40, 20) takes 0.2 from pan.x and adds
            // 0.1 to pan.y.
            browser.mut().pan.x = std::clamp(browser->pan.x - d->x * kPanPerPixel, kMinPanX, kMaxPanX);
            browser.mut().pan.y = std::clamp(browser->pan.y + d->y * kPanPerPixel, kMinPanY, kMaxPanY);
        }
        if (last != browser->pan_drag) browser.mut().pan_drag = last;
    } else if (browser->pan_drag) {
        browser.mut().pan_drag.reset();
    }

    for (const platform::MouseWheel& wheel : wheels) {
        if (over_view) {
            // A positive wheel value moves closer: from distance 4, two steps give 4 - 2 * 0.3 =
            // 3.4.
            browser.mut().distance =
                std::clamp(browser->distance - wheel.y * kZoomPerStep, kMinDistance, kMaxDistance);
        } else if (over_list) {
            for (auto [e, scroll, node] :
                 world.query<ui::ScrollPosition&, const ui::ComputedNode&>(ecs::With<ModelListScroll>{})) {
                // The furthest offset that still fills the list. Content of 900 px in a 560 px
                // list gives 340, so a step from 330 to 366 ends at 340; content shorter than the
                // list gives 0 and cannot scroll.
                const float max = std::max(node.content_size.y - node.size().y, 0.0f);
                scroll.mut().offset.y =
                    std::min(std::max(scroll->offset.y - wheel.y * kListPerStep, 0.0f), max);
            }
        }
    }
}

// Gathers the presses first and then applies them in a fixed order: nudges, resets, spin, rescan,
// copies. Since copying comes last, it takes the values as changed by the same frame's other
// buttons.
void info_model_buttons(ecs::World& world) {
    const auto nudges = pressed<ModelNudge>(world);
    const bool reset = !pressed<ModelReset>(world).empty();
    const bool view_reset = !pressed<ModelViewReset>(world).empty();
    const size_t spins = pressed<ModelSpinToggle>(world).size();
    const bool rescan = !pressed<ModelRescan>(world).empty();
    const auto copies = pressed<ModelCopy>(world);
    // Leaves before asking for write access to the browser, so a frame without a press does not
    // touch it.
    if (nudges.empty() && !reset && !view_reset && spins == 0 && !rescan && copies.empty()) return;

    ModelBrowser& browser = world.resource_mut<ModelBrowser>();
    for (const ModelNudge& n : nudges)
        transform_axes::nudge(browser, n.axis, n.delta);
    if (reset) {
        // Back to the neutral transform: no offset, no rotation, scale 1. Coming after the nudges,
        // it wins over one made in the same frame.
        browser.t = glm::vec3(0.0f);
        browser.r = glm::vec3(0.0f);
        browser.s = 1.0f;
    }
    if (view_reset) {
        // Takes the defaults from a fresh browser, so they are stated in one place. Only the
        // camera values are copied; the entries, the transform and the spin stay.
        const ModelBrowser fresh;
        browser.yaw = fresh.yaw;
        browser.distance = fresh.distance;
        browser.pan = fresh.pan;
    }
    // Toggles once per press, so two presses in one frame cancel out.
    for (size_t i = 0; i < spins; ++i)
        browser.spin = !browser.spin;
    if (rescan) {
        rescan_models(world);
        InfoState& state = world.resource_mut<InfoState>();
        // The scan may have moved other files to the picked index, so a pick on this tab is
        // dropped. On another tab the pick is no model and stays.
        if (state.tab == kModelsTab) state.pick.reset();
        state.shown.reset();
    }
    for (const ModelCopy& copy : copies) {
        // Looked up after a possible rescan, which clears the pick; the text then names "?" as its
        // path.
        const ModelEntry* picked = picked_model(world.resource<InfoState>(), browser);
        const std::string path = picked ? picked->path : "?";
        copy_to_clipboard(world, copy_text(browser, copy.kind, path), path);
    }
}

// Rewrites the texts from the browser only after it has changed, which is why info_model_view
// avoids needless writes.
void info_model_labels(ecs::World& world) {
    if (!world.resource_changed<ModelBrowser>()) return;
    const ModelBrowser& browser = world.resource<ModelBrowser>();
    for (auto [e, label, t] : world.query<const ModelValueLabel&, ui::Text&>()) {
        const std::string want = transform_axes::value_text(transform_axes::value(browser, label.axis));
        // Changing one axis leaves the other labels' text equal, and the comparison spares them a
        // write.
        if (t->text != want) t.mut().text = want;
    }
    build::set_text<ModelReadout>(world, transform_axes::readout_text(browser));
    build::set_text<ModelSpinLabel>(world, browser.spin ? "Pause spin" : "Resume spin");
}

}  // namespace client::info
