// The menu screens driven with clicks and typing against the local test server on loopback: the road
// from the intro menu into the game, and the server's refusals on the way.
#include <gtest/gtest.h>

#include "client/src/net.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/screens/characters.hpp"
#include "client/src/ui/screens/create.hpp"
#include "client/src/ui/screens/join.hpp"
#include "client/src/ui/screens/login.hpp"
#include "client/tests/screens_driver.hpp"
#include "tools/testserver/tests/server_thread.hpp"

namespace {
using namespace client;
using client::test::ScreensFixture;
namespace designed = client::test::designed;
using engine::ecs::Entity;
namespace ui = engine::ui;
using shared::proto::ClientMessage;
using SM = shared::proto::ServerMessage;

// Runs each test against a real server in its own thread, so answers arrive some frames after a
// click. Tests wait with step_until() or wait_for() instead of expecting a result at once.
class Road : public ScreensFixture {
protected:
    // config_ is read here, once. A derived fixture has to change it in its constructor, since a
    // change after this point does not reach the running server.
    void SetUp() override {
        ASSERT_TRUE(server_.start(config_));
        ScreensFixture::SetUp();
    }
    const Session& session() { return world().resource<Session>(); }
    // Returns false when the state is not reached, so callers wrap it in ASSERT_TRUE to stop
    // there.
    bool wait_for(AppState s) {
        return step_until([&] { return state() == s; });
    }
    // Intro → join → typed address → login screen, with the server's greeting applied.
    void to_login() {
        click("Join Server");
        ASSERT_EQ(state(), AppState::JoinServer);
        fill<IpField>(server_.address());
        click("Connect");
        ASSERT_TRUE(wait_for(AppState::Login));
        // The login screen opens before the greeting has been applied, so the state alone is not
        // enough. This wait cannot succeed on a server closed to new accounts, which is why
        // ClosedServer's test connects by its own steps.
        ASSERT_TRUE(step_until([&] { return session().account_creation_open; }));
        // "Create Account" appears with the server's answer and the column re-centres: let the layout
        // settle before anything is clicked by its position.
        step(2);
    }
    // Needs the login screen with its "Create Account" button, as to_login() leaves it. A new
    // account is logged in at once, so no separate login follows.
    void create_account(std::string_view name, std::string_view password) {
        fill<AccountField>(name);
        fill<PasswordField>(password);
        click("Create Account");
        ASSERT_TRUE(wait_for(AppState::Characters));
    }
    // Steps until the notice shows a text (refusals arrive a few frames later).
    std::string wait_notice() {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns a string. Any text ends the wait, so an older
        // notice has to be cleared first.
        EXPECT_TRUE(step_until([&] { return !notice().empty(); }));
        return notice();
    }
    testserver::Config config_;
    testserver::test::ServerThread server_;
};

TEST_F(Road, FromTheIntroMenuIntoTheGame) {
    to_login();
    EXPECT_TRUE(shows("Server: " + server_.address()));
    EXPECT_FALSE(find("Create Account") == std::nullopt) << "the server allows new accounts";
    create_account("hero", "pw");

    // The empty list, the slot line, and buttons that need a selection do nothing.
    ASSERT_TRUE(step_until([&] { return text_of<CharacterSlotText>() == "Characters: 0/4"; }));
    // The placeholder counts as a row here, so an empty list gives one entry, not zero.
    EXPECT_EQ(rows(), std::vector<std::string>{"No characters yet — create one!"});
    click("Join Server");
    EXPECT_EQ(state(), AppState::Characters);

    click("Create New");
    ASSERT_EQ(state(), AppState::CreateCharacter);
    step();
    EXPECT_EQ(text_of<CharacterSlotText>(), "Characters: 0/4");
    const Entity warrior = button("Warrior");
    const Entity rogue = button("Rogue");
    EXPECT_EQ(background(warrior), designed::kPressed) << "Warrior is chosen from the first frame";
    EXPECT_EQ(background(rogue), designed::kLockedClass);

    // A locked class still takes the click, but only to explain itself: the choice stays on
    // Warrior.
    click(rogue);
    EXPECT_EQ(notice(), "Rogue is locked — this server needs a Tavern.");
    EXPECT_EQ(session().pending_class, "Warrior");
    EXPECT_EQ(text_of<ClassHintText>(), "");

    click("Create");
    // A refusal to send has no event to wait for, so a few frames pass in which an answer could
    // have changed the state.
    step(5);
    EXPECT_EQ(state(), AppState::CreateCharacter) << "an empty name sends nothing";
    fill<CharNameField>("Aria");
    click("Create");
    ASSERT_TRUE(wait_for(AppState::Characters));
    ASSERT_TRUE(step_until([&] { return rows() == std::vector<std::string>{"Aria  [Warrior]  Lv 1"}; }));
    EXPECT_EQ(text_of<CharacterSlotText>(), "Characters: 1/4");
    EXPECT_EQ(background(row(0)), designed::kButton) << "nothing selected on entry";

    // The colour follows the selection in a later frame, hence the step before it is checked.
    click(row(0));
    step();
    EXPECT_EQ(background(row(0)), designed::kPressed);
    click("Join Server");
    ASSERT_TRUE(wait_for(AppState::Game));
    EXPECT_EQ(session().character, "Aria");
}

TEST_F(Road, RefusalsShowInTheNotice) {
    to_login();
    create_account("taken", "pw");
    click("Back");
    ASSERT_EQ(state(), AppState::Login);

    fill<PasswordField>("wrong");
    click("Login");
    step(5);
    EXPECT_EQ(state(), AppState::Login) << "no name, no request";

    fill<AccountField>("taken");
    click("Login");
    EXPECT_EQ(wait_notice(), "Invalid account name or password.");
    const auto* text = world().get<ui::Text>(one<NoticeText>());
    EXPECT_EQ(text->color, designed::kNotice);

    // Without this wait_notice() would return the login refusal still on display, before the
    // answer to the next click.
    res<Session>().status.clear();
    // The fields are unchanged, so this asks for "taken" with the password "wrong"; the existing
    // name alone is enough for the refusal.
    click("Create Account");
    EXPECT_EQ(wait_notice(), "Account already exists.");
    EXPECT_EQ(state(), AppState::Login);
}

TEST_F(Road, NoFreeSlotAndDeletion) {
    to_login();
    create_account("many", "pw");
    // Fills all four slots in a known order, which the row numbers below rely on. Each round has
    // to be back on the character screen before the next "Create New".
    for (const char* name : {"One", "Two", "Three", "Four"}) {
        click("Create New");
        ASSERT_EQ(state(), AppState::CreateCharacter);
        fill<CharNameField>(name);
        click("Create");
        ASSERT_TRUE(wait_for(AppState::Characters));
    }
    ASSERT_TRUE(step_until([&] { return text_of<CharacterSlotText>() == "Characters: 4/4"; }));
    // With 4 of 4 slots used the click stays on this screen and gives the reason.
    click("Create New");
    EXPECT_EQ(state(), AppState::Characters);
    EXPECT_EQ(notice(), "No free character slots — a Small House adds 2.");

    ASSERT_TRUE(step_until([&] { return rows().size() == 4; }));
    // Row 1 is "Two", as rows count from zero.
    click(row(1));
    click("Delete Selected");
    ASSERT_TRUE(step_until([&] { return rows().size() == 3; }));
    EXPECT_EQ(rows(), (std::vector<std::string>{"One  [Warrior]  Lv 1", "Three  [Warrior]  Lv 1",
                                                "Four  [Warrior]  Lv 1"}));
    EXPECT_EQ(notice(), "Character deleted");
    // Index 1 stays selected while the rows move up, so the highlight passes from "Two" to
    // "Three". A second delete would hit "Three".
    EXPECT_EQ(background(row(1)), designed::kPressed) << "the selection is an index";
}

class ClosedServer : public Road {
protected:
    // Set in the constructor because GoogleTest calls SetUp, where Road starts the server with
    // config_, only after construction.
    ClosedServer() { config_.account_creation_open = false; }
};

TEST_F(ClosedServer, NoCreateAccountButtonAndTheButtonsBelowMoveUp) {
    click("Join Server");
    fill<IpField>(server_.address());
    click("Connect");
    ASSERT_TRUE(wait_for(AppState::Login));
    // Waiting for the answer gives the next check its meaning: before it, the button could be
    // missing merely because the greeting had not arrived.
    ASSERT_TRUE(step_until([&] { return notice() == "Connected."; })) << "the server's connect answer";
    step();
    EXPECT_FALSE(find("Create Account"));
    const auto* login = world().get<ui::ComputedNode>(button("Login"));
    const auto* back = world().get<ui::ComputedNode>(button("Back"));
    // Measures from the lower edge of "Login" to the upper edge of "Back", with y growing
    // downwards. A hidden button that kept its place would add its height to the 14.
    EXPECT_FLOAT_EQ(back->rect.min.y - login->rect.max.y, 14.0f) << "the hidden button takes no space";
}

// The character screen against a scripted server, to see exactly which requests go out and when.
class CharactersScripted : public ScreensFixture {
protected:
    // LoginOk brings the rows A, B and C itself, so tests can click them without a CharacterList.
    // Entering the screen still requests the list, and reading that request here leaves the queue
    // empty for the test.
    void SetUp() override {
        ScreensFixture::SetUp();
        connect();
        go_to(AppState::Login);
        deliver({SM::LoginOk{{summary("A"), summary("B"), summary("C")}, false, 4}});
        ASSERT_EQ(state(), AppState::Characters);
        EXPECT_EQ(peer_.receive(), std::vector<ClientMessage>{ClientMessage::ListCharacters{}});
    }
    // Class and level are fixed, so "B" shows as "B  [Warrior]  Lv 3".
    static shared::proto::CharacterSummary summary(std::string name) {
        return {std::move(name), "Warrior", 3, {}};
    }
    // Each call takes what has arrived since the last one, waiting 100 ms so that an empty result
    // can stand for "no request".
    std::vector<ClientMessage> sent() { return peer_.receive(std::chrono::milliseconds(100)); }
};

// One delete may be under way at a time. The selection is an index, so a second click against the
// old rows would name A again; the button stays blocked until a new list or a refusal arrives.
TEST_F(CharactersScripted, DeleteOncePerList) {
    click(row(0));
    click("Delete Selected");
    click("Delete Selected");
    EXPECT_EQ(sent(), std::vector<ClientMessage>{ClientMessage::DeleteCharacter{"A"}});

    // The confirmation alone does not release it: the rows still show the old list.
    deliver({SM::DeleteCharacterOk{}});
    click("Delete Selected");
    EXPECT_TRUE(sent().empty());

    // The list without A releases the button. Index 0 is still selected and now means B, so the
    // next click deletes B without a new selection.
    deliver({SM::CharacterList{{summary("B"), summary("C")}, 4, {}}});
    EXPECT_EQ(rows().front(), "B  [Warrior]  Lv 3");
    click("Delete Selected");
    EXPECT_EQ(sent(), std::vector<ClientMessage>{ClientMessage::DeleteCharacter{"B"}});

    // A refusal answers the request too, also when its text is the notice already shown.
    deliver({SM::DeleteCharacterFail{"Not now."}});
    EXPECT_EQ(notice(), "Not now.");
    click("Delete Selected");
    EXPECT_EQ(sent(), std::vector<ClientMessage>{ClientMessage::DeleteCharacter{"B"}});
    // The same text a second time leaves the notice as it was, so the release has to come from the
    // message and not from a change of the notice.
    deliver({SM::DeleteCharacterFail{"Not now."}});
    click("Delete Selected");
    EXPECT_EQ(sent(), std::vector<ClientMessage>{ClientMessage::DeleteCharacter{"B"}});
    click("Delete Selected");
    EXPECT_TRUE(sent().empty()) << "the new request waits for its own answer";
}

TEST_F(CharactersScripted, ButtonsAndTheirConditions) {
    EXPECT_FALSE(find("Accounts")) << "administrators only";
    click("Join Server");
    EXPECT_TRUE(sent().empty()) << "nothing selected";
    click(row(2));
    click("Join Server");
    EXPECT_EQ(sent(), std::vector<ClientMessage>{ClientMessage::SelectCharacter{"C"}});
    // The name is stored when the request goes out: no SelectCharacterOk has been delivered here.
    EXPECT_EQ(world().resource<Session>().character, "C");
    click("Password");
    EXPECT_TRUE(world().resource<HudFlags>().pw_change_open);
    click("Back");
    EXPECT_EQ(state(), AppState::Characters) << "the open dialog takes the click";
    click("Cancel");
    click("Back");
    EXPECT_EQ(state(), AppState::Login);
    EXPECT_TRUE(world().resource<NetClient>().connected) << "Back keeps the connection";
}

TEST_F(CharactersScripted, LeavingTheScreenClosesThePasswordDialog) {
    click("Password");
    ASSERT_TRUE(world().resource<HudFlags>().pw_change_open);
    // The state is changed directly because the open dialog would take a click on "Back".
    go_to(AppState::Login);
    EXPECT_FALSE(world().resource<HudFlags>().pw_change_open);

    deliver({SM::LoginOk{{summary("A")}, false, 4}});
    ASSERT_EQ(state(), AppState::Characters);
    EXPECT_FALSE(world().resource<HudFlags>().pw_change_open) << "the screen comes back without it";
    click("Password");
    // The answer alone moves the client into the game, with the dialog still open at that moment.
    deliver({SM::SelectCharacterOk{}});
    ASSERT_EQ(state(), AppState::Game);
    EXPECT_FALSE(world().resource<HudFlags>().pw_change_open) << "it does not carry into the game";
}

TEST_F(CharactersScripted, UnlimitedSlots) {
    // 4294967295 is the largest 32-bit unsigned value and stands for no limit, so the line shows ∞
    // instead of "1/4294967295" and "Create New" stays open.
    deliver({SM::CharacterList{{summary("A")}, 4294967295u, {}}});
    EXPECT_EQ(text_of<CharacterSlotText>(), "Characters: 1 (∞)");
    click("Create New");
    EXPECT_EQ(state(), AppState::CreateCharacter);
}

TEST_F(Road, ALostConnectionReturnsToTheJoinScreen) {
    to_login();
    create_account("gone", "pw");
    server_.stop();  // closes every connection
    ASSERT_TRUE(wait_for(AppState::JoinServer));
    step();
    // Only the start is compared, since the reason after it depends on how the connection ended;
    // rfind with position 0 matches at the beginning alone.
    EXPECT_EQ(notice().rfind("Disconnected: ", 0), 0u) << notice();
}

TEST_F(Road, ConnectionFailureAndBack) {
    click("Join Server");
    // A port nobody listens on: the attempt fails quickly on loopback.
    fill<IpField>("127.0.0.1:1");
    click("Connect");
    // The address is stored with the click, before the attempt has succeeded or failed.
    EXPECT_EQ(session().server, "127.0.0.1:1");
    // "Connecting..." stands while the attempt runs, so any other text means it has ended.
    ASSERT_TRUE(step_until([&] { return notice() != "Connecting..."; }));
    // Either wording is accepted, as the failure may be reported as a failed attempt or as a
    // dropped connection.
    EXPECT_TRUE(notice().starts_with("Connection failed: ") || notice().starts_with("Disconnected: "))
        << notice();
    EXPECT_EQ(state(), AppState::JoinServer);
    EXPECT_EQ(value<IpField>(), "127.0.0.1:1") << "the address stays typed";
    click("Back");
    EXPECT_EQ(state(), AppState::Intro);
    click("Quit Game");
    EXPECT_TRUE(app_->exit_requested());
}

}  // namespace
