// The pause menu and the password dialog, driven with clicks against a scripted peer.
#include <algorithm>

#include <gtest/gtest.h>

#include "client/src/net.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/pause.hpp"
#include "client/src/world/input.hpp"
#include "client/tests/ui/hud/hud_fixture.hpp"

namespace client::test {
namespace {
namespace ui = engine::ui;
namespace proto = shared::proto;
using engine::ecs::Entity;
using engine::platform::Key;
using proto::ClientMessage;
using SM = proto::ServerMessage;

// Drives the pause menu and the password dialog by clicking buttons found through their labels.
// Effects are read from the HUD flags, the node tree, the app state and the messages that reached
// the scripted peer. A button can be found only while its dialog's nodes exist, so each test opens
// the dialog and steps frames before it clicks. Server replies are fed in from the peer's side,
// which lets the password test tell a refused change from a confirmed one.
class Dialogs : public HudFixture {
protected:
    // The label is a text node directly under the button, so the match's parent is returned. If
    // two labels are equal, the first one the query yields wins. A missing label records a failure
    // but doesn't stop the test, which goes on with a default entity.
    Entity button(const char* label) {
        for (auto [e, text] : world().query<const ui::Text&>())
            if (text.text == label) return world().parent(e).value();
        ADD_FAILURE() << "no button " << label;
        return {};
    }
    // A failed ASSERT here only returns from this helper; the calling test carries on.
    void open_pause() {
        tap(Key::Escape);
        ASSERT_EQ(all<PauseRoot>().size(), 1u);
        step();
    }
};

TEST_F(Dialogs, PauseMenuResumesAndTakesEveryClickBeneathIt) {
    open_pause();
    // Kept to be compared with the root after reopening: a different entity proves that the menu
    // was rebuilt and not merely hidden.
    const Entity first = one<PauseRoot>();
    // Beneath the overlay: the inventory's circle button does not react, the world sees the HUD.
    click(all<CircleButton>()[0]);
    EXPECT_FALSE(flags().inventory_open);
    EXPECT_TRUE(res<UiHovered>().value);

    click(button("Resume"));
    EXPECT_FALSE(flags().pause_open);
    EXPECT_TRUE(all<PauseRoot>().empty());
    open_pause();
    EXPECT_NE(one<PauseRoot>(), first) << "built anew on each opening";
    EXPECT_EQ(world().children(one<PauseRoot>()).size(), 5u);
    EXPECT_EQ(state(), AppState::Game);
}

TEST_F(Dialogs, CharactersStopsTheWalkThenLeavesTheWorld) {
    open_pause();
    key(Key::KeyW, true);  // walking, the menu open
    step(2);
    // Without a walk in progress, the stop message looked for below would prove nothing.
    ASSERT_NE(res<MoveInput>().value, glm::vec2(0.0f));
    sent();
    click(button("Characters"));
    // The key is released only after the click, so the player is still walking when the world is
    // left.
    key(Key::KeyW, false);
    const auto msgs = sent();
    const auto leave = std::find(msgs.begin(), msgs.end(), ClientMessage{ClientMessage::LeaveWorld{}});
    ASSERT_NE(leave, msgs.end());
    // Guards the step back to leave - 1, which would be out of range if LeaveWorld were the first
    // message.
    ASSERT_NE(leave, msgs.begin());
    EXPECT_EQ(*(leave - 1), (ClientMessage{ClientMessage::Move{{0.0f, 0.0f}}})) << "stopped first";
    EXPECT_EQ(state(), AppState::Characters);
    EXPECT_FALSE(flags().pause_open) << "the tear-down closed it";
    EXPECT_TRUE(all<HudRoot>().empty());
}

TEST_F(Dialogs, SettingsAndBackRebuildTheGameWithTheMenuClosed) {
    open_pause();
    click(button("Settings"));
    EXPECT_EQ(state(), AppState::Settings);
    EXPECT_EQ(world().resource<SettingsReturn>().state, AppState::Game);
    EXPECT_FALSE(flags().pause_open);
    // The test goes to the remembered state itself instead of clicking a button on the settings
    // screen.
    go_to(world().resource<SettingsReturn>().state);
    step();
    EXPECT_EQ(all<HudRoot>().size(), 1u);
    EXPECT_TRUE(all<PauseRoot>().empty());
}

TEST_F(Dialogs, LogOutSaysGoodbyeAndQuitEndsTheProgram) {
    open_pause();
    click(button("Log Out"));
    EXPECT_EQ(sent_of<ClientMessage::Logout>().size(), 1u);
    EXPECT_FALSE(world().resource<NetClient>().connected);
    EXPECT_EQ(state(), AppState::Intro);

    // Quit, not connected: no error, the app is asked to end with success.
    go_to(AppState::Game);
    step();
    open_pause();
    click(button("Quit Game"));
    // The optional holds the exit code; an empty one would mean that no exit was requested.
    EXPECT_EQ(world().exit_requested(), std::optional<int>(0));
}

TEST_F(Dialogs, PasswordDialogSendsWhatIsTypedAndClosesOnlyWhenConfirmed) {
    // Here the dialog runs outside the game, on the character screen; the last test opens it
    // through the same flag inside the game.
    go_to(AppState::Characters);
    deliver({SM::CharacterList{{}, 4, {}}});
    res<HudFlags>().pw_change_open = true;
    step(2);
    ASSERT_EQ(all<PwChangeRoot>().size(), 1u);

    click(button("Submit"));
    auto asked = sent_of<ClientMessage::ChangePassword>();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (ClientMessage::ChangePassword{"", ""})) << "sent as it stands";

    // The click gives the field the focus, then one key press is queued per character and a single
    // frame handles them together. The text is split by byte, so only ASCII input works here.
    const auto type = [&](Entity field, std::string_view text) {
        click(field);
        for (char c : text)
            world().write_message(engine::platform::KeyboardInput{
                .key = Key::Unidentified,
                .logical_key = engine::platform::LogicalKey::character_key(std::string(1, c)),
                .state = engine::platform::ButtonState::Pressed,
                .text = std::string(1, c)});
        step();
    };
    type(one<PwOldField>(), "old pw");
    type(one<PwNewField>(), "new-pw");
    // "new-pw" has six characters, hence six stars, and the underscore after them is the caret.
    EXPECT_TRUE(world().get<ui::Text>(world().children(one<PwNewField>())[0])->text.starts_with("******_"))
        << "masked, with the caret";
    click(button("Submit"));
    // The second click finds its button because submitting leaves the dialog open; the server's
    // confirmation is what closes it.
    click(button("Submit"));
    asked = sent_of<ClientMessage::ChangePassword>();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], (ClientMessage::ChangePassword{"old pw", "new-pw"}));

    deliver({SM::PasswordChangeFail{"Current password is incorrect."}});
    EXPECT_EQ(all<PwChangeRoot>().size(), 1u) << "open for another try";
    EXPECT_EQ(world().resource<Session>().status, "Current password is incorrect.");
    // Frames are stepped until the dialog is gone, rather than for a fixed count, as the reply has
    // to travel from the peer first.
    peer_.send(SM::PasswordChangeOk{});
    ASSERT_TRUE(step_until([&] { return all<PwChangeRoot>().empty(); }));
    EXPECT_TRUE(all<PwChangeRoot>().empty());
    EXPECT_EQ(world().resource<Session>().status, "Password changed.");

    // Cancel drops the focus; the next opening starts empty.
    res<HudFlags>().pw_change_open = true;
    step(2);
    type(one<PwOldField>(), "abc");
    click(button("Cancel"));
    EXPECT_FALSE(flags().pw_change_open);
    EXPECT_FALSE(res<TextFocus>().entity);
    res<HudFlags>().pw_change_open = true;
    step(2);
    EXPECT_TRUE(world().get<TextField>(one<PwOldField>())->text.empty());
}

TEST_F(Dialogs, InTheGameEscapeClosesThePasswordDialogUnlessAFieldHasFocus) {
    res<HudFlags>().pw_change_open = true;
    res<HudFlags>().inventory_open = true;
    step(2);
    click(one<PwOldField>());
    tap(Key::Escape);
    EXPECT_TRUE(flags().pw_change_open);
    // With a field focused, Escape left the dialog open. The focus is dropped by hand so that the
    // next press meets the same dialog without it, and must then close the dialog but not the
    // inventory.
    res<TextFocus>().entity.reset();
    step();
    tap(Key::Escape);
    EXPECT_FALSE(flags().pw_change_open) << "before any window";
    EXPECT_TRUE(flags().inventory_open);
}

}  // namespace
}  // namespace client::test
