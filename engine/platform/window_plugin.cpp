/*
 * Moves state both ways between the primary Window component and the SDL window. At the start of a
 * frame the pump writes SDL's events as messages and folds the window's new state into the
 * component; the two input systems then turn the key and button messages into button state, so the
 * pump has to run before them. In PostUpdate the component's title, mode and size go back to SDL.
 * ReportedResolution is shared by both directions and tells a size that came from SDL from one set
 * by game code.
 */
#include "engine/platform/window_plugin.hpp"

#include "engine/ecs/query.hpp"

#include <spdlog/spdlog.h>

#include <cmath>

namespace engine::platform {

using ecs::World;

namespace {
// The size the window last reported. A Window whose resolution differs from it was resized by
// game code; one that matches only follows the real window (full screen included).
struct ReportedResolution {
    std::optional<WindowResolution> resolution;
};
}  // namespace

void InputPlugin::build(ecs::App& app) {
    app.init_resource<ButtonInput<Key>>();
    app.init_resource<ButtonInput<MouseButton>>();
    app.init_resource<Clipboard>();
    app.add_message<KeyboardInput>();
    app.add_message<MouseButtonInput>();
    app.add_message<MouseWheel>();
    app.add_message<CursorMoved>();
    app.add_message<KeyboardFocusLost>();
    app.add_message<WindowCloseRequested>();
    // The name strings matter: WindowPlugin orders its pump before these two systems by the same
    // strings.
    app.add_systems(ecs::First, ecs::system("keyboard_input_system", keyboard_input_system),
                    ecs::system("mouse_button_input_system", mouse_button_input_system));
}

void keyboard_input_system(World& world) {
    auto& keys = world.resource_mut<ButtonInput<Key>>();
    // Cleared before the messages are applied, so that this frame's presses and releases are not
    // wiped with the old ones.
    keys.clear();
    for (const KeyboardInput& k : world.read_messages<KeyboardInput>()) {
        // Keys without a mapping share this one value, so letting go of one would otherwise
        // release another that is still held.
        if (k.key == Key::Unidentified) continue;
        if (k.state == ButtonState::Pressed)
            keys.press(k.key);
        else
            keys.release(k.key);
    }
    // Applied after all key messages, whatever their order was: a key pressed in the frame that
    // loses focus also ends up released. Its real release may go to another window and never
    // arrive here.
    bool lost = false;
    for ([[maybe_unused]] const KeyboardFocusLost& m : world.read_messages<KeyboardFocusLost>())
        lost = true;
    if (lost) keys.release_all();
}

void mouse_button_input_system(World& world) {
    auto& buttons = world.resource_mut<ButtonInput<MouseButton>>();
    buttons.clear();
    for (const MouseButtonInput& b : world.read_messages<MouseButtonInput>()) {
        if (b.state == ButtonState::Pressed)
            buttons.press(b.button);
        else
            buttons.release(b.button);
    }
}

// On failure only the input part stays installed: there is no window entity, NativeWindow or pump,
// and the app is asked to exit with code 1.
void WindowPlugin::build(ecs::App& app) {
    app.add_plugin(InputPlugin{});
    WindowSettings s;
    s.title = primary_window.title;
    // Rounded, as a plain cast would truncate: 1279.6 becomes 1280, not 1279.
    s.width = uint32_t(std::lround(primary_window.resolution.width));
    s.height = uint32_t(std::lround(primary_window.resolution.height));
    s.mode = primary_window.mode;
    s.vsync = primary_window.present_mode == PresentMode::AutoVsync;
    std::string error;
    std::shared_ptr<SdlWindow> native = SdlWindow::create(s, &error);
    if (!native) {
        spdlog::error("[window] {}", error);
        app.world().request_exit(1);
        return;
    }
    spdlog::info("[window] opened \"{}\" {}x{}", s.title, s.width, s.height);
    // The component starts from what SDL reports, which may differ from what was asked for; title
    // and present mode stay as configured.
    Window w = primary_window;
    glm::uvec2 size = native->size();
    w.resolution.width = float(size.x);
    w.resolution.height = float(size.y);
    w.resolution.scale_factor = native->scale_factor();
    w.mode = native->mode();
    app.world().spawn(w, PrimaryWindow{});
    // Starts equal to the component, so the first PostUpdate finds no size change to apply.
    app.insert_resource(ReportedResolution{w.resolution});
    app.insert_resource(NativeWindow{native});
    // Captured by value, because the lambda runs in later frames, when this plugin object may be
    // gone.
    bool exit = exit_on_close;
    app.add_systems(ecs::First, ecs::system("sdl_event_pump",
                                            [exit](World& world) {
                                                sdl_event_pump(world);
                                                if (!exit) return;
                                                // Read right after the pump in the same system, so a
                                                // close leads to an exit request in the same frame.
                                                // With exit_on_close false the message is still
                                                // written and game code decides.
                                                for ([[maybe_unused]] const auto& m :
                                                     world.read_messages<WindowCloseRequested>())
                                                    world.request_exit(0);
                                            })
                                    .before("keyboard_input_system")
                                    .before("mouse_button_input_system"));
    app.add_systems(ecs::PostUpdate, ecs::system("apply_window_changes", apply_window_changes));
}

// Polls once and writes the events kind by kind, so order is kept within a kind but not between,
// say, keys and buttons.
void sdl_event_pump(World& world) {
    auto* native = world.get_resource<NativeWindow>();
    if (!native || !native->window) return;
    PlatformEvents ev = native->window->poll_events();
    for (auto& k : ev.keys)
        world.write_message(std::move(k));
    for (auto& b : ev.buttons)
        world.write_message(b);
    for (auto& w : ev.wheel)
        world.write_message(w);
    for (auto& c : ev.cursor_moves)
        world.write_message(c);
    if (ev.focus_lost) world.write_message(KeyboardFocusLost{});
    for (auto [e, window] : world.query<Window&>(ecs::With<PrimaryWindow>{})) {
        if (ev.close_requested) world.write_message(WindowCloseRequested{e});
        // Edited as a copy and stored through set_if_neq, so a frame without news leaves the
        // component untouched.
        Window next = *window;
        if (ev.focused) next.focused = *ev.focused;
        // Leaving wins over moving: a pointer that moved to (10, 20) and then left in the same
        // pump gives no cursor. With neither event the last position stays.
        if (ev.cursor_left)
            next.cursor.reset();
        else if (!ev.cursor_moves.empty())
            next.cursor = ev.cursor_moves.back().position;
        if (ev.resized) {
            next.resolution.width = float(ev.resized->x);
            next.resolution.height = float(ev.resized->y);
            next.resolution.scale_factor = native->window->scale_factor();
            // Recorded together with the component: after the user drags the window to 800x600
            // both hold that size, and apply_window_changes does not take it for a request.
            world.resource_mut<ReportedResolution>().resolution = next.resolution;
        }
        // Read back every frame, so a mode that SDL did not take on is replaced by the real one.
        next.mode = native->window->mode();
        window.set_if_neq(next);
    }
}

void apply_window_changes(World& world) {
    auto* native = world.get_resource<NativeWindow>();
    if (!native || !native->window) return;
    SdlWindow& sdl = *native->window;
    for (auto [e, window] : world.query<const Window&>(ecs::With<PrimaryWindow>{})) {
        if (window.title != sdl.title()) sdl.set_title(window.title);
        if (window.mode != sdl.mode()) sdl.set_mode(window.mode);
        auto& reported = world.resource_mut<ReportedResolution>().resolution;
        if (reported && window.resolution == *reported) continue;
        // Recorded before the checks below, so a size set in full screen or while minimised is
        // dropped, not applied later.
        reported = window.resolution;
        glm::uvec2 size = sdl.size();
        uint32_t w = uint32_t(std::lround(window.resolution.width)),
                 h = uint32_t(std::lround(window.resolution.height));
        // A change of scale factor alone gets this far too, but the comparison with SDL's size
        // keeps it from resizing anything.
        if (window.mode == WindowMode::Windowed && size != glm::uvec2(0, 0) && w > 0 && h > 0 &&
            (w != size.x || h != size.y))
            sdl.set_size(w, h);
    }
}

}  // namespace engine::platform
