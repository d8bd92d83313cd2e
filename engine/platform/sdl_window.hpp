#pragma once
// The desktop window over SDL2, as plain C++: create it, change it, pump its events.
#include "engine/platform/input.hpp"

#include <vulkan/vulkan_core.h>

#include <glm/glm.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;

namespace engine::platform {

enum class WindowMode : uint8_t { Windowed, BorderlessFullscreen };

struct WindowSettings {
    std::string title = "App";
    uint32_t width = 1280, height = 720;  // logical pixels
    WindowMode mode = WindowMode::Windowed;
    bool vsync = true;
    bool resizable = true;
};

// What happened since the last pump, in order per kind.
struct PlatformEvents {
    std::vector<KeyboardInput> keys;
    std::vector<MouseButtonInput> buttons;
    std::vector<MouseWheel> wheel;
    std::vector<CursorMoved> cursor_moves;
    bool cursor_left = false;  // the pointer is outside the window at the end of the pump
    bool close_requested = false;
    bool focus_lost = false;
    std::optional<bool> focused;        // last focus change
    std::optional<glm::uvec2> resized;  // new logical size (0x0 when minimised)
};

class SdlWindow {
public:
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // None with `error` filled when no display or no window can be had.
    static std::unique_ptr<SdlWindow> create(const WindowSettings& settings, std::string* error);

    void set_title(const std::string& title);
    std::string title() const;
    // Borderless full screen covers the display that currently shows the window.
    bool set_mode(WindowMode mode);
    WindowMode mode() const;  // as SDL reports it
    void set_size(uint32_t width, uint32_t height);
    glm::uvec2 size() const;           // logical pixels; 0x0 while minimised
    glm::uvec2 drawable_size() const;  // physical pixels; 0x0 while minimised
    float scale_factor() const;
    bool minimized() const;
    uint32_t id() const;

    std::vector<std::string> vulkan_instance_extensions() const;
    VkSurfaceKHR create_vulkan_surface(VkInstance instance) const;

    PlatformEvents poll_events();

    SDL_Window* handle() const { return window_; }

private:
    SdlWindow() = default;
    SDL_Window* window_ = nullptr;
    bool cursor_inside_ = false;
};

// Maps SDL's scancode to our physical key (exposed for tests).
Key key_from_scancode(int scancode);
// Named key for SDL's key symbol; Unidentified for character keys.
NamedKey named_key_from_keycode(int keycode);
// One key press or release from SDL's scancode and key symbol, with the text SDL typed for the press
// (null or empty when none). Exposed for tests.
KeyboardInput keyboard_input(int scancode, int keycode, bool pressed, bool repeat, const char* text);

}  // namespace engine::platform
