#pragma once
// Window and input in the ECS.
//
//   app.add_plugin(platform::WindowPlugin{.primary_window = {.title = "Game", .resolution = {1920, 1080}}});
//
// Each frame, in First: SDL events become KeyboardInput, MouseButtonInput, MouseWheel and CursorMoved
// messages, then ButtonInput<Key> and ButtonInput<MouseButton> are updated from those messages (tests
// without a window add InputPlugin alone and write the messages themselves). Writing the primary
// window's `Window` component (title, size, mode, present mode) changes the real window in PostUpdate;
// the renderer picks up size and present mode. Closing the window requests the app's exit.
#include "engine/ecs/app.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/input.hpp"
#include "engine/platform/sdl_window.hpp"

#include <memory>
#include <optional>
#include <string>

namespace engine::platform {

enum class PresentMode : uint8_t { AutoVsync, AutoNoVsync };

struct WindowResolution {
    float width = 1280.0f, height = 720.0f;  // logical pixels
    float scale_factor = 1.0f;
    bool operator==(const WindowResolution&) const = default;
};

// Component of a window entity; the primary one also carries PrimaryWindow.
struct Window {
    std::string title = "App";
    WindowResolution resolution;
    WindowMode mode = WindowMode::Windowed;
    PresentMode present_mode = PresentMode::AutoVsync;
    bool focused = true;
    std::optional<glm::vec2> cursor;  // logical pixels, none while the pointer is outside

    std::optional<glm::vec2> cursor_position() const { return cursor; }
    float width() const { return resolution.width; }
    float height() const { return resolution.height; }
    bool operator==(const Window&) const = default;
};

struct PrimaryWindow {};

struct WindowCloseRequested {
    ecs::Entity window;
};

// The SDL window behind the primary Window, for the renderer.
struct NativeWindow {
    std::shared_ptr<SdlWindow> window;
};

// Input resources and messages, and the systems that turn messages into button state.
struct InputPlugin {
    void build(ecs::App& app);
};

struct WindowPlugin {
    Window primary_window;
    bool exit_on_close = true;
    void build(ecs::App& app);
};

// Systems (First schedule), public so that ordering can refer to them.
void sdl_event_pump(ecs::World& world);
void keyboard_input_system(ecs::World& world);
void mouse_button_input_system(ecs::World& world);
// PostUpdate: pushes changes of the primary Window to the real window.
void apply_window_changes(ecs::World& world);

}  // namespace engine::platform
