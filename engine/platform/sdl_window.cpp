/*
 * Wraps an SDL2 window and turns SDL's events into the engine's input messages. Creation brings up
 * the video subsystem, the window and text input; a process-wide count lets several windows share
 * that subsystem. Each poll drains the event queue into one batch, and key events pass through two
 * lookup tables, one for the physical key and one for the logical key, before typed text refines
 * the result. Whether the cursor is inside the window is remembered from one poll to the next.
 * Size queries give zero while the window is minimized, and the scale factor is built on them.
 */
#include "engine/platform/sdl_window.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "engine/text/utf8.hpp"

namespace engine::platform {

namespace {
int video_users = 0;  // SDL's video subsystem stays up while any window lives
}

// Runs that SDL and Key list in the same order are mapped by offset: SDL_SCANCODE_C lies 2 past A,
// so it becomes KeyA + 2, KeyC. Inserting or reordering enumerators inside such a run would shift
// the result without a compile error.
Key key_from_scancode(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return Key(int(Key::KeyA) + (sc - SDL_SCANCODE_A));
    // SDL places 0 after 9 while Key places Digit0 before Digit1, so the offset holds only for 1
    // to 9 and zero goes through the switch. The keypad digits work the same way.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return Key(int(Key::Digit1) + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return Key(int(Key::F1) + (sc - SDL_SCANCODE_F1));
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return Key(int(Key::Numpad1) + (sc - SDL_SCANCODE_KP_1));
    switch (sc) {
        case SDL_SCANCODE_0:
            return Key::Digit0;
        case SDL_SCANCODE_KP_0:
            return Key::Numpad0;
        case SDL_SCANCODE_ESCAPE:
            return Key::Escape;
        case SDL_SCANCODE_RETURN:
            return Key::Enter;
        case SDL_SCANCODE_TAB:
            return Key::Tab;
        case SDL_SCANCODE_BACKSPACE:
            return Key::Backspace;
        case SDL_SCANCODE_DELETE:
            return Key::Delete;
        case SDL_SCANCODE_INSERT:
            return Key::Insert;
        case SDL_SCANCODE_SPACE:
            return Key::Space;
        case SDL_SCANCODE_HOME:
            return Key::Home;
        case SDL_SCANCODE_END:
            return Key::End;
        case SDL_SCANCODE_PAGEUP:
            return Key::PageUp;
        case SDL_SCANCODE_PAGEDOWN:
            return Key::PageDown;
        case SDL_SCANCODE_UP:
            return Key::ArrowUp;
        case SDL_SCANCODE_DOWN:
            return Key::ArrowDown;
        case SDL_SCANCODE_LEFT:
            return Key::ArrowLeft;
        case SDL_SCANCODE_RIGHT:
            return Key::ArrowRight;
        case SDL_SCANCODE_LSHIFT:
            return Key::ShiftLeft;
        case SDL_SCANCODE_RSHIFT:
            return Key::ShiftRight;
        case SDL_SCANCODE_LCTRL:
            return Key::ControlLeft;
        case SDL_SCANCODE_RCTRL:
            return Key::ControlRight;
        case SDL_SCANCODE_LALT:
            return Key::AltLeft;
        case SDL_SCANCODE_RALT:
            return Key::AltRight;
        case SDL_SCANCODE_LGUI:
            return Key::SuperLeft;
        case SDL_SCANCODE_RGUI:
            return Key::SuperRight;
        case SDL_SCANCODE_CAPSLOCK:
            return Key::CapsLock;
        case SDL_SCANCODE_MINUS:
            return Key::Minus;
        case SDL_SCANCODE_EQUALS:
            return Key::Equal;
        case SDL_SCANCODE_LEFTBRACKET:
            return Key::BracketLeft;
        case SDL_SCANCODE_RIGHTBRACKET:
            return Key::BracketRight;
        case SDL_SCANCODE_BACKSLASH:
            return Key::Backslash;
        case SDL_SCANCODE_SEMICOLON:
            return Key::Semicolon;
        case SDL_SCANCODE_APOSTROPHE:
            return Key::Quote;
        case SDL_SCANCODE_GRAVE:
            return Key::Backquote;
        case SDL_SCANCODE_COMMA:
            return Key::Comma;
        case SDL_SCANCODE_PERIOD:
            return Key::Period;
        case SDL_SCANCODE_SLASH:
            return Key::Slash;
        case SDL_SCANCODE_KP_PLUS:
            return Key::NumpadAdd;
        case SDL_SCANCODE_KP_MINUS:
            return Key::NumpadSubtract;
        case SDL_SCANCODE_KP_MULTIPLY:
            return Key::NumpadMultiply;
        case SDL_SCANCODE_KP_DIVIDE:
            return Key::NumpadDivide;
        case SDL_SCANCODE_KP_ENTER:
            return Key::NumpadEnter;
        case SDL_SCANCODE_KP_PERIOD:
            return Key::NumpadDecimal;
        default:
            return Key::Unidentified;
    }
}

// Works on the keycode, which follows the layout, and merges left and right modifiers into one
// name. Characters other than Space come out as Unidentified, so keyboard_input tests for a
// character first.
NamedKey named_key_from_keycode(int kc) {
    if (kc >= SDLK_F1 && kc <= SDLK_F12) return NamedKey(int(NamedKey::F1) + (kc - SDLK_F1));
    switch (kc) {
        // Both Enter keys mean the same here; key_from_scancode still tells them apart.
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return NamedKey::Enter;
        case SDLK_TAB:
            return NamedKey::Tab;
        case SDLK_ESCAPE:
            return NamedKey::Escape;
        case SDLK_BACKSPACE:
            return NamedKey::Backspace;
        case SDLK_DELETE:
            return NamedKey::Delete;
        case SDLK_INSERT:
            return NamedKey::Insert;
        case SDLK_SPACE:
            return NamedKey::Space;
        case SDLK_HOME:
            return NamedKey::Home;
        case SDLK_END:
            return NamedKey::End;
        case SDLK_PAGEUP:
            return NamedKey::PageUp;
        case SDLK_PAGEDOWN:
            return NamedKey::PageDown;
        case SDLK_UP:
            return NamedKey::ArrowUp;
        case SDLK_DOWN:
            return NamedKey::ArrowDown;
        case SDLK_LEFT:
            return NamedKey::ArrowLeft;
        case SDLK_RIGHT:
            return NamedKey::ArrowRight;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return NamedKey::Shift;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return NamedKey::Control;
        case SDLK_LALT:
        case SDLK_RALT:
            return NamedKey::Alt;
        case SDLK_LGUI:
        case SDLK_RGUI:
            return NamedKey::Super;
        case SDLK_CAPSLOCK:
            return NamedKey::CapsLock;
        default:
            return NamedKey::Unidentified;
    }
}

namespace {

// A key symbol that types a character (not Space, which is a named key).
bool is_character_keycode(int kc) {
    // SDL sets the mask bit on keycodes that stand for no character, such as the arrows. The rest
    // are character codes: 'a' (97) passes, while Backspace (8), Space (32) and Delete (127) are
    // left to the named keys.
    return !(kc & SDLK_SCANCODE_MASK) && kc > 32 && kc != 127;
}

// Keypad keys that type what Num Lock makes of them (digits, "." and the four operators); Enter is not one.
bool is_keypad_text_key(int scancode) {
    // Relies on SDL's scancode order, which runs from divide through the operators, Enter and the
    // digits to the period; Enter sits inside that range and has to be taken out.
    return scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD &&
           scancode != SDL_SCANCODE_KP_ENTER;
}

MouseButton button_from_sdl(uint8_t b) {
    switch (b) {
        case SDL_BUTTON_LEFT:
            return MouseButton::Left;
        case SDL_BUTTON_RIGHT:
            return MouseButton::Right;
        case SDL_BUTTON_MIDDLE:
            return MouseButton::Middle;
        case SDL_BUTTON_X1:
            return MouseButton::Back;
        case SDL_BUTTON_X2:
            return MouseButton::Forward;
        default:
            return MouseButton::Other;
    }
}

}  // namespace

// Builds one message from three sources: the scancode gives the physical key, the keycode a first
// logical key, and the text, if there is some, the final character. With Shift+A the keycode gives
// "a" and the text "A" replaces it. A release ignores text, so its logical key rests on the
// keycode alone.
KeyboardInput keyboard_input(int scancode, int keycode, bool pressed, bool repeat, const char* text) {
    KeyboardInput k;
    k.key = key_from_scancode(scancode);
    k.state = pressed ? ButtonState::Pressed : ButtonState::Released;
    k.repeat = repeat;
    if (is_character_keycode(keycode))
        k.logical_key = LogicalKey::character_key(text::utf8::encode(char32_t(keycode)));
    else
        k.logical_key = LogicalKey::named_key(named_key_from_keycode(keycode));
    // Null and empty text both count as none. Space keeps its text " " but stays NamedKey::Space,
    // since it is neither a character key nor a keypad key.
    if (pressed && text && *text) {
        k.text = text;
        // Keypad symbols are not character symbols to SDL; the text says whether Num Lock made the key
        // type something (without it they are navigation keys and bring no text).
        if (k.logical_key.is_character() || is_keypad_text_key(scancode))
            k.logical_key = LogicalKey::character_key(text);
    }
    return k;
}

// Returns null on failure and, if error is not null, writes the reason there.
std::unique_ptr<SdlWindow> SdlWindow::create(const WindowSettings& s, std::string* error) {
    // Only the first window starts the subsystem. A failed start leaves the count at 0, so a later
    // call tries again.
    if (video_users == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (error) *error = fmt::format("Cannot open a window: no display ({}).", SDL_GetError());
        return nullptr;
    }
    // Must come before the object exists, because the destructor lowers the count unconditionally,
    // even when no window was made.
    ++video_users;
    uint32_t flags = SDL_WINDOW_VULKAN | SDL_WINDOW_ALLOW_HIGHDPI | (s.resizable ? SDL_WINDOW_RESIZABLE : 0);
    std::unique_ptr<SdlWindow> w(new SdlWindow());
    w->window_ = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  int(s.width), int(s.height), flags);
    if (!w->window_) {
        if (error) *error = fmt::format("Cannot open a window: {}", SDL_GetError());
        return nullptr;  // the destructor releases the video subsystem
    }
    // A failed mode change is logged by set_mode and does not fail the creation.
    if (s.mode != WindowMode::Windowed) w->set_mode(s.mode);
    // SDL_TEXTINPUT events arrive only while text input is on, and poll_events takes the typed
    // characters from them.
    SDL_StartTextInput();
    return w;
}

// The window goes before the subsystem it belongs to. window_ is null when create could not make
// one.
SdlWindow::~SdlWindow() {
    if (window_) SDL_DestroyWindow(window_);
    if (--video_users == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void SdlWindow::set_title(const std::string& title) {
    SDL_SetWindowTitle(window_, title.c_str());
}
std::string SdlWindow::title() const {
    return SDL_GetWindowTitle(window_);
}

bool SdlWindow::set_mode(WindowMode mode) {
    // Modes other than BorderlessFullscreen map to 0, which SDL takes as windowed.
    uint32_t flag = mode == WindowMode::BorderlessFullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    if (SDL_SetWindowFullscreen(window_, flag) != 0) {
        spdlog::error("[window] cannot change the window mode: {}", SDL_GetError());
        return false;
    }
    return true;
}

WindowMode SdlWindow::mode() const {
    uint32_t f = SDL_GetWindowFlags(window_);
    // The desktop flag is made of several bits and includes the plain fullscreen bit, so the whole
    // mask is compared; a nonzero test would also accept plain fullscreen.
    return (f & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP
               ? WindowMode::BorderlessFullscreen
               : WindowMode::Windowed;
}

void SdlWindow::set_size(uint32_t width, uint32_t height) {
    SDL_SetWindowSize(window_, int(width), int(height));
}

bool SdlWindow::minimized() const {
    return SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED;
}

glm::uvec2 SdlWindow::size() const {
    // Callers must expect a zero size, for example before dividing by it or creating images from
    // it.
    if (minimized()) return {0, 0};
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // Clamped before the cast, as a negative int would wrap to a huge unsigned value.
    return {uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0))};
}

// Measured in pixels, unlike size(); on a high-DPI display it can be the larger of the two.
glm::uvec2 SdlWindow::drawable_size() const {
    if (minimized()) return {0, 0};
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window_, &w, &h);
    return {uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0))};
}

// Pixels per window unit, taken from the widths: 1600 over 800 gives 2. A zero width, as when
// minimized, gives 1 and avoids the division.
float SdlWindow::scale_factor() const {
    glm::uvec2 s = size(), d = drawable_size();
    return s.x > 0 ? float(d.x) / float(s.x) : 1.0f;
}

uint32_t SdlWindow::id() const {
    return SDL_GetWindowID(window_);
}

// Asks twice: the first call gets the count, the second fills an array of that length. The names
// are copied into strings for the caller.
std::vector<std::string> SdlWindow::vulkan_instance_extensions() const {
    unsigned n = 0;
    SDL_Vulkan_GetInstanceExtensions(window_, &n, nullptr);
    std::vector<const char*> names(n);
    SDL_Vulkan_GetInstanceExtensions(window_, &n, names.data());
    return {names.begin(), names.end()};
}

// The instance needs the extensions from vulkan_instance_extensions enabled. The handle is not
// kept here, so the caller has to destroy the surface, and do so before the instance.
VkSurfaceKHR SdlWindow::create_vulkan_surface(VkInstance instance) const {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(window_, instance, &surface)) {
        spdlog::error("[window] cannot create a Vulkan surface: {}", SDL_GetError());
        return VK_NULL_HANDLE;
    }
    return surface;
}

PlatformEvents SdlWindow::poll_events() {
    PlatformEvents out;
    std::vector<SDL_Event> events;
    SDL_Event e;
    // The queue is emptied into a vector first so that a key press can look ahead at the event
    // after it.
    while (SDL_PollEvent(&e))
        events.push_back(e);
    for (size_t i = 0; i < events.size(); ++i) {
        const SDL_Event& ev = events[i];
        switch (ev.type) {
            case SDL_QUIT:
                // A quit request and the window's own close event end in the same flag.
                out.close_requested = true;
                break;
            case SDL_WINDOWEVENT:
                if (ev.window.windowID != id()) break;
                switch (ev.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        out.close_requested = true;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        // focus_lost stays set even if focus returns within the batch, so the loss
                        // is still reported; focused holds the latest change.
                        out.focus_lost = true;
                        out.focused = false;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        out.focused = true;
                        break;
                    case SDL_WINDOWEVENT_LEAVE:
                        cursor_inside_ = false;
                        out.cursor_left = true;
                        break;
                    case SDL_WINDOWEVENT_ENTER:
                        cursor_inside_ = true;
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        // Asks for the size now instead of reading it from the event, so a
                        // minimized window reports {0, 0}.
                        out.resized = size();
                        break;
                    default:
                        break;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                // SDL sends the typed text right after the key press; it knows shift and the layout.
                const char* text = nullptr;
                // Press, text "a", release thus becomes two messages, the first carrying the text.
                // Skipping the text event keeps the SDL_TEXTINPUT case from reporting it a second
                // time. The pointer stays valid because the vector does not change during the
                // loop, and keyboard_input copies the text.
                if (ev.type == SDL_KEYDOWN && i + 1 < events.size() && events[i + 1].type == SDL_TEXTINPUT) {
                    text = events[i + 1].text.text;
                    ++i;
                }
                out.keys.push_back(keyboard_input(ev.key.keysym.scancode, ev.key.keysym.sym,
                                                  ev.type == SDL_KEYDOWN, ev.key.repeat != 0, text));
                break;
            }
            case SDL_TEXTINPUT: {
                // Text with no key press of its own (an input method): a character message.
                KeyboardInput k;
                // The key stays Unidentified and the state keeps its default, Pressed; no matching
                // release is produced.
                k.logical_key = LogicalKey::character_key(ev.text.text);
                k.text = ev.text.text;
                out.keys.push_back(std::move(k));
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                out.buttons.push_back({button_from_sdl(ev.button.button), ev.type == SDL_MOUSEBUTTONDOWN
                                                                              ? ButtonState::Pressed
                                                                              : ButtonState::Released});
                break;
            case SDL_MOUSEWHEEL: {
                float x = ev.wheel.preciseX, y = ev.wheel.preciseY;
                // A flipped wheel reports opposite signs, so negating restores the rule that
                // positive y is up: -1 becomes 1.
                if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                    x = -x;
                    y = -y;
                }
                out.wheel.push_back({MouseScrollUnit::Line, x, y});
                break;
            }
            case SDL_MOUSEMOTION:
                // Motion proves the cursor is inside and cancels a leave seen earlier in this
                // batch; a leave that comes after the motion sets the flag again.
                cursor_inside_ = true;
                out.cursor_left = false;
                out.cursor_moves.push_back({glm::vec2(float(ev.motion.x), float(ev.motion.y))});
                break;
            default:
                break;
        }
    }
    // Repeats cursor_left on each poll while the cursor stays outside, not just on the one that
    // received the leave event.
    if (!cursor_inside_) out.cursor_left = true;
    return out;
}

}  // namespace engine::platform
