#pragma once
// Input state and messages: physical keys, logical keys with their text, mouse buttons and wheel.
#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Runs of keys that both the physical and the named keys list, each in this order with no gap: the
// window layer maps the function keys by their offset from F1.
#define VELMORA_FUNCTION_KEYS F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12
#define VELMORA_EDITING_KEYS \
    Backspace, Delete, Insert, Space, Home, End, PageUp, PageDown, ArrowUp, ArrowDown, ArrowLeft, ArrowRight

namespace engine::platform {

// Physical keys, named after their place on a US keyboard.
enum class Key : uint16_t {
    Unidentified,
    KeyA,
    KeyB,
    KeyC,
    KeyD,
    KeyE,
    KeyF,
    KeyG,
    KeyH,
    KeyI,
    KeyJ,
    KeyK,
    KeyL,
    KeyM,
    KeyN,
    KeyO,
    KeyP,
    KeyQ,
    KeyR,
    KeyS,
    KeyT,
    KeyU,
    KeyV,
    KeyW,
    KeyX,
    KeyY,
    KeyZ,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    VELMORA_FUNCTION_KEYS,
    Escape,
    Enter,
    Tab,
    VELMORA_EDITING_KEYS,
    ShiftLeft,
    ShiftRight,
    ControlLeft,
    ControlRight,
    AltLeft,
    AltRight,
    SuperLeft,
    SuperRight,
    CapsLock,
    Minus,
    Equal,
    BracketLeft,
    BracketRight,
    Backslash,
    Semicolon,
    Quote,
    Backquote,
    Comma,
    Period,
    Slash,
    Numpad0,
    Numpad1,
    Numpad2,
    Numpad3,
    Numpad4,
    Numpad5,
    Numpad6,
    Numpad7,
    Numpad8,
    Numpad9,
    NumpadAdd,
    NumpadSubtract,
    NumpadMultiply,
    NumpadDivide,
    NumpadEnter,
    NumpadDecimal,
};

enum class MouseButton : uint8_t { Left, Right, Middle, Back, Forward, Other };

// Keys that carry no character.
enum class NamedKey : uint8_t {
    Unidentified,
    Enter,
    Tab,
    Escape,
    VELMORA_EDITING_KEYS,
    Shift,
    Control,
    Alt,
    Super,
    CapsLock,
    VELMORA_FUNCTION_KEYS,
};

#undef VELMORA_FUNCTION_KEYS
#undef VELMORA_EDITING_KEYS

// What a key means under the current layout: a named key, or the character(s) it types.
struct LogicalKey {
    NamedKey named = NamedKey::Unidentified;
    std::string character;  // non-empty for character keys (UTF-8)

    static LogicalKey named_key(NamedKey k) { return {k, {}}; }
    static LogicalKey character_key(std::string text) { return {NamedKey::Unidentified, std::move(text)}; }
    bool is_character() const { return !character.empty(); }
    bool is(NamedKey k) const { return character.empty() && named == k; }
    bool operator==(const LogicalKey&) const = default;
};

enum class ButtonState : uint8_t { Pressed, Released };

// One keyboard message; the stream keeps the order in which keys went down and up.
struct KeyboardInput {
    Key key = Key::Unidentified;
    LogicalKey logical_key;
    ButtonState state = ButtonState::Pressed;
    std::optional<std::string> text;  // typed text, on presses only
    bool repeat = false;
};

struct MouseButtonInput {
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Pressed;
};

enum class MouseScrollUnit : uint8_t { Line, Pixel };

// y > 0 scrolls up (away from the user).
struct MouseWheel {
    MouseScrollUnit unit = MouseScrollUnit::Line;
    float x = 0.0f;
    float y = 0.0f;
};

struct CursorMoved {
    glm::vec2 position{0.0f};  // logical pixels from the window's top-left corner
};

// Keyboard focus left the window: every held key is released.
struct KeyboardFocusLost {};

// Which buttons are down, and which went down or up this frame.
template <typename T>
class ButtonInput {
public:
    void press(T b) {
        if (pressed_.insert(b).second) just_pressed_.insert(b);
    }
    void release(T b) {
        if (pressed_.erase(b)) just_released_.insert(b);
    }
    void release_all() {
        for (T b : pressed_)
            just_released_.insert(b);
        pressed_.clear();
    }
    bool pressed(T b) const { return pressed_.contains(b); }
    bool just_pressed(T b) const { return just_pressed_.contains(b); }
    bool just_released(T b) const { return just_released_.contains(b); }
    bool any_pressed(std::initializer_list<T> bs) const {
        for (T b : bs)
            if (pressed(b)) return true;
        return false;
    }
    bool any_just_pressed(std::initializer_list<T> bs) const {
        for (T b : bs)
            if (just_pressed(b)) return true;
        return false;
    }
    // Forgets this frame's transitions; called once per frame before new input is applied.
    void clear() {
        just_pressed_.clear();
        just_released_.clear();
    }
    void reset_all() {
        pressed_.clear();
        clear();
    }
    std::vector<T> get_pressed() const { return {pressed_.begin(), pressed_.end()}; }

private:
    struct Hash {
        size_t operator()(T v) const { return std::hash<int>()(int(v)); }
    };
    std::unordered_set<T, Hash> pressed_, just_pressed_, just_released_;
};

}  // namespace engine::platform
