// Input state as systems see it, driven through the messages the window layer writes.
#include "engine/platform/sdl_window.hpp"
#include "engine/platform/window_plugin.hpp"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

namespace engine::platform {
namespace {

// Builds a message by hand. Without a character the logical key is an Unidentified named key, so
// code that collects typed characters skips it.
KeyboardInput key(Key k, ButtonState s, std::string ch = {}) {
    KeyboardInput m;
    m.key = k;
    m.state = s;
    m.logical_key =
        ch.empty() ? LogicalKey::named_key(NamedKey::Unidentified) : LogicalKey::character_key(ch);
    return m;
}

// Runs the input plugin without a window: tests write the messages themselves, and the next
// app.update() turns them into button state.
struct InputApp : ::testing::Test {
    ecs::App app;
    InputApp() { app.add_plugin(InputPlugin{}); }
    const ButtonInput<Key>& keys() { return app.world().resource<ButtonInput<Key>>(); }
    const ButtonInput<MouseButton>& buttons() { return app.world().resource<ButtonInput<MouseButton>>(); }
};

TEST_F(InputApp, PressHoldReleaseAcrossFrames) {
    app.world().write_message(key(Key::KeyW, ButtonState::Pressed, "w"));
    app.update();
    EXPECT_TRUE(keys().pressed(Key::KeyW));
    EXPECT_TRUE(keys().just_pressed(Key::KeyW));
    // A frame without messages ends just_pressed but keeps the key held.
    app.update();
    EXPECT_TRUE(keys().pressed(Key::KeyW));
    EXPECT_FALSE(keys().just_pressed(Key::KeyW));
    // Sent without its character, so press and release must be matched by the physical key.
    app.world().write_message(key(Key::KeyW, ButtonState::Released));
    app.update();
    EXPECT_FALSE(keys().pressed(Key::KeyW));
    EXPECT_TRUE(keys().just_released(Key::KeyW));
    app.update();
    EXPECT_FALSE(keys().just_released(Key::KeyW));
}

// Both messages land in one frame, so pressed() never shows the tap to a system; only the two
// just_ flags tell of it.
TEST_F(InputApp, TapWithinOneFrameIsBothJustPressedAndJustReleased) {
    app.world().write_message(key(Key::Escape, ButtonState::Pressed));
    app.world().write_message(key(Key::Escape, ButtonState::Released));
    app.update();
    EXPECT_TRUE(keys().just_pressed(Key::Escape));
    EXPECT_TRUE(keys().just_released(Key::Escape));
    EXPECT_FALSE(keys().pressed(Key::Escape));
}

TEST_F(InputApp, RepeatedPressIsNotPressedAgain) {
    app.world().write_message(key(Key::KeyA, ButtonState::Pressed, "a"));
    app.update();
    auto repeat = key(Key::KeyA, ButtonState::Pressed, "a");
    repeat.repeat = true;
    app.world().write_message(repeat);
    // The frame before already ended just_pressed, so a true value here could only come from the
    // repeat.
    app.update();
    EXPECT_TRUE(keys().pressed(Key::KeyA));
    EXPECT_FALSE(keys().just_pressed(Key::KeyA));
}

TEST_F(InputApp, FocusLossReleasesEveryHeldKey) {
    app.world().write_message(key(Key::KeyW, ButtonState::Pressed, "w"));
    app.world().write_message(key(Key::ShiftLeft, ButtonState::Pressed));
    app.update();
    // Keys let go while another window has the focus send no release here, so this one message
    // must release them all, and report each as just released.
    app.world().write_message(KeyboardFocusLost{});
    app.update();
    EXPECT_TRUE(keys().get_pressed().empty());
    EXPECT_TRUE(keys().just_released(Key::KeyW));
    EXPECT_TRUE(keys().just_released(Key::ShiftLeft));
}

TEST_F(InputApp, MouseButtonsAndOrderedKeyboardStream) {
    app.world().write_message(MouseButtonInput{MouseButton::Right, ButtonState::Pressed});
    // The three presses share one physical key with no release between them. Key state would merge
    // them; the message stream must keep each one and its order.
    for (const char* c : {"h", "i", "!"})
        app.world().write_message(key(Key::Unidentified, ButtonState::Pressed, c));
    // Captured by reference in the system, so it has to outlive both updates below.
    std::string typed;
    app.add_systems(ecs::Update, [&typed](ecs::World& w) {
        for (const KeyboardInput& k : w.read_messages<KeyboardInput>())
            if (k.logical_key.is_character()) typed += k.logical_key.character;
    });
    app.update();
    EXPECT_TRUE(buttons().just_pressed(MouseButton::Right));
    EXPECT_FALSE(buttons().pressed(MouseButton::Left));
    EXPECT_EQ(typed, "hi!");
    app.update();
    EXPECT_EQ(typed, "hi!");  // each message is read once
}

TEST(KeyMapping, PhysicalAndNamedKeys) {
    struct Case {
        int scancode;
        Key key;
    };
    // SDL numbers the digit scancodes 1 to 9 and then 0, on the main row and the keypad alike, so
    // counting up from 0 would give wrong keys. The ends of each range are checked for that
    // reason, and the last entry shows that an unmapped scancode gives Unidentified.
    const Case cases[] = {
        {SDL_SCANCODE_A, Key::KeyA},           {SDL_SCANCODE_Z, Key::KeyZ},
        {SDL_SCANCODE_0, Key::Digit0},         {SDL_SCANCODE_9, Key::Digit9},
        {SDL_SCANCODE_1, Key::Digit1},         {SDL_SCANCODE_F12, Key::F12},
        {SDL_SCANCODE_KP_0, Key::Numpad0},     {SDL_SCANCODE_KP_9, Key::Numpad9},
        {SDL_SCANCODE_ESCAPE, Key::Escape},    {SDL_SCANCODE_RETURN, Key::Enter},
        {SDL_SCANCODE_SPACE, Key::Space},      {SDL_SCANCODE_UP, Key::ArrowUp},
        {SDL_SCANCODE_LSHIFT, Key::ShiftLeft}, {SDL_SCANCODE_APPLICATION, Key::Unidentified}};
    for (const Case& c : cases)
        EXPECT_EQ(key_from_scancode(c.scancode), c.key) << c.scancode;
    EXPECT_EQ(named_key_from_keycode(SDLK_SPACE), NamedKey::Space);
    EXPECT_EQ(named_key_from_keycode(SDLK_BACKSPACE), NamedKey::Backspace);
    EXPECT_EQ(named_key_from_keycode(SDLK_F1), NamedKey::F1);
    // A printable key has no name; its logical key is a character instead.
    EXPECT_EQ(named_key_from_keycode('a'), NamedKey::Unidentified);
}

// A key press as SDL reports it, with the text it typed: keypad keys type what Num Lock gives them.
TEST(KeyMapping, PressesWithTheirText) {
    struct Case {
        const char* what;
        int scancode;
        int keycode;
        const char* text;  // what SDL typed for the press, if anything
        LogicalKey want;
    };
    // Typed text wins over the keycode, so 'a' with "A" gives "A". Without text a printable
    // keycode serves as the character, but a keypad digit does not: with Num Lock off it typed
    // nothing, so it must not become "7". Keys with a name, such as Space, keep it even when they
    // type text.
    const Case cases[] = {
        {"letter with shift", SDL_SCANCODE_A, 'a', "A", LogicalKey::character_key("A")},
        {"letter without text input", SDL_SCANCODE_A, 'a', nullptr, LogicalKey::character_key("a")},
        {"keypad 1", SDL_SCANCODE_KP_1, SDLK_KP_1, "1", LogicalKey::character_key("1")},
        {"keypad 0", SDL_SCANCODE_KP_0, SDLK_KP_0, "0", LogicalKey::character_key("0")},
        {"keypad decimal", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, ".", LogicalKey::character_key(".")},
        {"keypad decimal on a comma layout", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, ",",
         LogicalKey::character_key(",")},
        {"keypad minus", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, "-", LogicalKey::character_key("-")},
        {"keypad 7 without Num Lock", SDL_SCANCODE_KP_7, SDLK_KP_7, nullptr,
         LogicalKey::named_key(NamedKey::Unidentified)},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, nullptr,
         LogicalKey::named_key(NamedKey::Enter)},
        {"space stays a named key", SDL_SCANCODE_SPACE, SDLK_SPACE, " ",
         LogicalKey::named_key(NamedKey::Space)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KeyboardInput k = keyboard_input(c.scancode, c.keycode, true, false, c.text);
        EXPECT_EQ(k.logical_key, c.want);
        EXPECT_EQ(k.state, ButtonState::Pressed);
        // The text is kept beside the logical key, so Space still carries " ". A null pointer
        // becomes no value, not an empty string.
        EXPECT_EQ(k.text, c.text ? std::optional<std::string>(c.text) : std::nullopt);
    }
    // A release still names its physical key but carries no text.
    const KeyboardInput up = keyboard_input(SDL_SCANCODE_KP_1, SDLK_KP_1, false, false, nullptr);
    EXPECT_EQ(up.key, Key::Numpad1);
    EXPECT_EQ(up.state, ButtonState::Released);
    EXPECT_FALSE(up.text);
}

TEST(ClipboardHeadless, KeepsTheTextInProcess) {
    Clipboard c;
    EXPECT_FALSE(c.get_text());
    EXPECT_TRUE(c.set_text("grip 0.1 0.2").ok);
    EXPECT_EQ(c.get_text(), "grip 0.1 0.2");
    // The length is given because a view made from the bare literal would end at the NUL and hold
    // only "a".
    auto bad = c.set_text(std::string_view("a\0b", 3));
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.error.empty());
    // A refused text leaves the earlier one in place.
    EXPECT_EQ(c.get_text(), "grip 0.1 0.2");
}

}  // namespace
}  // namespace engine::platform
