/*
 * Builds the settings menu and turns its button presses into changes of the Options resource.
 * Setup spawns the buttons with their first texts; each update then reads the pending menu
 * actions, edits Options, saves it and passes the window modes on. The labels are not touched
 * there: a separate system rewrites them when Options is marked as changed, so that mark is the
 * link between the two.
 */
#include "client/src/ui/screens/settings.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/window_plugin.hpp"

namespace client::settings {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace platform = engine::platform;

namespace {

const char* on_off(bool value) {
    return value ? "On" : "Off";
}

// The small square "-" and "+" buttons beside the frame limit.
void step_button(build::Parent parent, const char* text, MenuAction action) {
    // The action is stored on the button entity itself, while the text is a child of it.
    const ecs::Entity b = parent.spawn_child(ui::Node{.width = ui::px(48),
                                                      .height = ui::px(48),
                                                      .justify_content = ui::JustifyContent::Center,
                                                      .align_items = ui::AlignItems::Center},
                                             ui::BackgroundColor{palette::kButton}, ui::Interaction::None,
                                             MenuButton{}, action);
    build::label(parent.at(b), text, {22, palette::kText});
}

// Writes both modes to the window whatever changed, so the window always matches the settings. With
// no primary window, or more than one, only the file is written.
void apply_to_window(ecs::World& world, const Options& options) {
    // The matches are gathered before anything is written, because whether there is exactly one is
    // known only after the whole query.
    std::vector<ecs::Mut<platform::Window>> windows;
    for (auto [e, window] : world.query<platform::Window&>(ecs::With<platform::PrimaryWindow>{}))
        windows.push_back(window);
    if (windows.size() != 1) return;
    platform::Window& w = windows.front().mut();
    w.mode = options.fullscreen ? platform::WindowMode::BorderlessFullscreen : platform::WindowMode::Windowed;
    w.present_mode = options.vsync ? platform::PresentMode::AutoVsync : platform::PresentMode::AutoNoVsync;
}

}  // namespace

// The test comes before the subtraction because the type is unsigned: a limit smaller than one
// step would wrap to a huge number. It becomes 0 instead, which the lower bound then raises to
// kFrameLimitMin.
uint32_t frame_limit_down(uint32_t limit) {
    const uint32_t lowered = limit >= kFrameLimitStep ? limit - kFrameLimitStep : 0;
    return std::max(kFrameLimitMin, lowered);
}

uint32_t frame_limit_up(uint32_t limit) {
    // Above the range the bound applies before the addition could wrap.
    if (limit >= kFrameLimitMax) return kFrameLimitMax;
    // Less than one step below the maximum, the sum overshoots and the result is the maximum
    // itself.
    return std::min(kFrameLimitMax, limit + kFrameLimitStep);
}

// Used both when the button is spawned and when it is refreshed, so the two texts cannot drift
// apart.
std::string fullscreen_label(const Options& options) {
    return fmt::format("Fullscreen: {}", on_off(options.fullscreen));
}
std::string vsync_label(const Options& options) {
    return fmt::format("VSync: {}", on_off(options.vsync));
}
std::string frame_limit_label(const Options& options) {
    return fmt::format("Frame Limit: {}", options.frame_limit);
}

void setup_settings(ecs::World& world) {
    const Options& options = world.resource<Options>();
    const build::Parent root = build::screen(world.commands());
    build::title(root, "Settings", 48);
    build::action_button(root, build::kMenuButton, fullscreen_label(options), MenuAction::ToggleFullscreen);
    build::action_button(root, build::kMenuButton, vsync_label(options), MenuAction::ToggleVsync);
    // The row is a child of the root and the parent of the next three spawns, whose order puts the
    // value between the two buttons.
    const build::Parent limit = root.at(root.spawn_child(build::row(10, ui::AlignItems::Center)));
    step_button(limit, "-", MenuAction::FrameLimitDown);
    // The marker is how update_settings_labels finds this text again; it expects exactly one.
    build::label(limit, frame_limit_label(options), {20, palette::kText}, SettingsValuesText{});
    step_button(limit, "+", MenuAction::FrameLimitUp);
    build::action_button(root, build::kMenuButton, "Back", MenuAction::Back);
    screens::spawn_notice(root);
}

void update_settings(ecs::World& world) {
    const std::vector<MenuAction> actions = screens::actions(world);
    if (actions.empty()) return;
    // Taken only when there is something to do: writable access marks the settings changed.
    auto& options = world.resource_mut<Options>();
    // Set only by actions that edit the settings, so Back alone writes no file and leaves the
    // window as it is.
    bool changed = false;
    for (MenuAction action : actions) {
        switch (action) {
            case MenuAction::Back:
                // The state to return to is read from a resource, so this screen need not know
                // where it was opened from. The loop goes on, and other actions of the same frame
                // still count.
                world.resource_mut<ecs::NextState<AppState>>().set(world.resource<SettingsReturn>().state);
                break;
            case MenuAction::ToggleFullscreen:
                options.fullscreen = !options.fullscreen;
                changed = true;
                break;
            case MenuAction::ToggleVsync:
                options.vsync = !options.vsync;
                changed = true;
                break;
            case MenuAction::FrameLimitDown:
                options.frame_limit = frame_limit_down(options.frame_limit);
                // Set even when the limit already stood at its bound and kept its value; the file
                // is then written again with the same number.
                changed = true;
                break;
            case MenuAction::FrameLimitUp:
                options.frame_limit = frame_limit_up(options.frame_limit);
                changed = true;
                break;
            // MenuAction also has values this screen does not handle; they are ignored.
            default:
                break;
        }
    }
    // Saving and applying wait until the loop is done, so several presses in one frame cost one
    // write.
    if (!changed) return;
    options.save();
    apply_to_window(world, options);
}

void update_settings_labels(ecs::World& world) {
    if (!world.resource_changed<Options>()) return;
    const Options& options = world.resource<Options>();
    // Pairs each toggle button with its new text first; the texts are written after the query has
    // ended.
    std::vector<std::pair<ecs::Entity, std::string>> toggles;
    for (auto [e, action] : world.query<const MenuAction&>(ecs::With<MenuButton>{})) {
        // The step and Back buttons can match the query too, but their captions are fixed, so only
        // the two toggles are picked.
        if (action == MenuAction::ToggleFullscreen) toggles.emplace_back(e, fullscreen_label(options));
        if (action == MenuAction::ToggleVsync) toggles.emplace_back(e, vsync_label(options));
    }
    // The caption belongs to a child of the button, so the children are searched for one with a
    // Text. Comparing first leaves an unchanged text unmarked, as when Back alone touched Options.
    for (const auto& [button, text] : toggles)
        for (ecs::Entity child : world.children(button))
            if (auto t = world.get_mut<ui::Text>(child); t && t->text != text) t.mut().text = text;
    std::vector<ecs::Entity> values;
    for (auto [e, t] : world.query<const ui::Text&>(ecs::With<SettingsValuesText>{}))
        values.push_back(e);
    // With no value label, or more than one, nothing is written.
    if (values.size() == 1) build::set_text<SettingsValuesText>(world, frame_limit_label(options));
}

}  // namespace client::settings
