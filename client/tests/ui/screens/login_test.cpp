// The join, login and create-character screens against a scripted server, where the test decides what
// the server says and sees exactly which requests go out.
#include <filesystem>
#include <span>

#include <unistd.h>

#include <gtest/gtest.h>

#include "client/src/net.hpp"
#include "client/src/ui/screens/create.hpp"
#include "client/src/ui/screens/join.hpp"
#include "client/src/ui/screens/login.hpp"
#include "client/tests/screens_driver.hpp"
#include "shared/src/proto/rules.hpp"

namespace {
using namespace client;
using client::test::ScreensFixture;
namespace designed = client::test::designed;
using engine::ecs::Entity;
namespace ui = engine::ui;
namespace platform = engine::platform;
namespace fs = std::filesystem;
using shared::proto::ClientMessage;
using SM = shared::proto::ServerMessage;
using Sent = std::vector<ClientMessage>;

TEST(JoinAddress, TypedAddressIsCompletedWithTheDefaultPortOnlyWhenItHasNoColon) {
    const struct {
        const char* typed;
        const char* want;
    } cases[] = {
        {"", "127.0.0.1:25000"},
        {"10.0.0.7", "10.0.0.7:25000"},
        {"play.example.org", "play.example.org:25000"},
        {"play.example.org:4000", "play.example.org:4000"},
        {"127.0.0.1:1", "127.0.0.1:1"},
        {"host:", "host:"},  // a colon without a port is used as typed
        {"::1", "::1"},      // IPv6 without brackets: no port is added
        {"2001:db8::7", "2001:db8::7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(join::complete_address(c.typed), c.want) << "typed \"" << c.typed << "\"";
}

// Runs in a folder of its own, since the settings file is written to the working folder.
class Scripted : public ScreensFixture {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("velmora_screens_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        ScreensFixture::SetUp();
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }
    // A new start of the client, reading the settings file as start-up does.
    void restart() {
        Options o = Options::load();
        app_.reset();
        app_ = std::make_unique<engine::ecs::App>();
        client::test::assemble_headless(*app_, {}, o);
    }
    void to_login() {
        connect();
        go_to(AppState::Login);
        step();  // laid out
    }
    std::vector<ClientMessage> sent() { return peer_.receive(std::chrono::milliseconds(100)); }
    static Options saved() { return Options::load_from(std::string(kOptionsFile)); }
    ui::Display display(Entity e) { return world().get<ui::Node>(e)->display; }

    fs::path dir_, old_cwd_;
};

TEST_F(Scripted, LoginAndEnterInOneFrameSendOneRequest) {
    to_login();
    fill<AccountField>("alice");
    fill<PasswordField>("pw");

    // The screen sees a button press in the frame the mouse went down; Enter goes down in that frame.
    point_at(button("Login"));
    const auto enter_key = [&](platform::ButtonState s) {
        world().write_message(
            platform::KeyboardInput{.key = platform::Key::Enter,
                                    .logical_key = platform::LogicalKey::named_key(platform::NamedKey::Enter),
                                    .state = s});
    };
    mouse(platform::MouseButton::Left, platform::ButtonState::Pressed);
    enter_key(platform::ButtonState::Pressed);
    step();
    mouse(platform::MouseButton::Left, platform::ButtonState::Released);
    enter_key(platform::ButtonState::Released);
    step(2);
    EXPECT_EQ(sent(), (Sent{ClientMessage::Login{"alice", "pw"}}));
    EXPECT_EQ(world().resource<Session>().account, "alice");

    // Enter alone, with no field focused, logs in too.
    enter();
    EXPECT_EQ(sent(), (Sent{ClientMessage::Login{"alice", "pw"}}));
}

TEST_F(Scripted, RememberNameSavesTheNameOnlyWhenOnAndPrefillsItNextTime) {
    to_login();
    const Entity dot = one<RememberDot>();
    EXPECT_EQ(display(dot), ui::Display::None);

    fill<AccountField>("alice");
    click("Login");
    EXPECT_EQ(sent(), (Sent{ClientMessage::Login{"alice", ""}}));
    EXPECT_FALSE(fs::exists(kOptionsFile)) << "off: nothing saved";

    // Turning it on saves the flag at once, not the name typed so far.
    click("Remember Name");
    EXPECT_EQ(display(dot), ui::Display::Flex);
    EXPECT_TRUE(saved().remember_name);
    EXPECT_EQ(saved().saved_name, "");
    click("Login");
    EXPECT_EQ(sent(), (Sent{ClientMessage::Login{"alice", ""}}));
    EXPECT_EQ(saved().saved_name, "alice");

    // The next start shows the saved name in the field, without a caret until the field is focused.
    restart();
    to_login();
    EXPECT_EQ(value<AccountField>(), "alice");
    EXPECT_TRUE(shows("alice"));
    EXPECT_EQ(value<PasswordField>(), "");
    click(one<AccountField>());
    EXPECT_TRUE(shows("alice_"));

    // Turning it off forgets the name at once.
    click("Remember Name");
    EXPECT_FALSE(saved().remember_name);
    EXPECT_EQ(saved().saved_name, "");
    restart();
    to_login();
    EXPECT_EQ(value<AccountField>(), "");
}

TEST_F(Scripted, JoinScreenButtonsAndEnter) {
    click("Join Server");
    ASSERT_EQ(state(), AppState::JoinServer);
    EXPECT_TRUE(find(join::default_server_host())) << "the default server's button shows its host name";

    // Enter connects with the completed address even after the field lost its focus. Nothing listens on
    // this loopback address, so the attempt ends at once.
    fill<IpField>("127.0.0.2");
    res<ui::UiPointer>().position = glm::vec2(2.0f, 2.0f);  // empty space
    mouse(platform::MouseButton::Left, platform::ButtonState::Pressed);
    step();
    mouse(platform::MouseButton::Left, platform::ButtonState::Released);
    step();
    ASSERT_FALSE(widgets::focused_field(world()));
    enter();
    EXPECT_EQ(world().resource<Session>().server, "127.0.0.2:25000");
    // The refusal drops the keyboard focus; wait for it before typing again.
    ASSERT_TRUE(step_until([&] { return notice() != "Connecting..."; }));

    // Connected, the login screen comes before any answer of the server; the notice still says so.
    click(one<IpField>());
    for (int i = 0; i < 9; ++i)
        press(platform::Key::Backspace, platform::NamedKey::Backspace);
    type(peer_.addr());
    click("Connect");
    ASSERT_TRUE(step_until([&] { return state() == AppState::Login; }));
    step();
    EXPECT_EQ(notice(), "Connecting...");

    // "Local Server" ignores the typed text.
    click("Back");
    ASSERT_EQ(state(), AppState::JoinServer);
    fill<IpField>("10.1.2.3");
    click("Local Server");
    EXPECT_EQ(world().resource<Session>().server, "127.0.0.1:25000");
}

// Logged in, on the character screen, with the list the test sends.
class CreateScripted : public Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        to_login();
        deliver({SM::LoginOk{{}, false, 4}});
        ASSERT_EQ(state(), AppState::Characters);
        EXPECT_EQ(peer_.receive(), (Sent{ClientMessage::ListCharacters{}}));
    }
};

TEST_F(CreateScripted, PriestWithAChapelOnTheServer) {
    shared::proto::HouseSnapshot chapel;
    chapel.kind = shared::proto::HouseKind::Chapel;
    deliver({SM::CharacterList{{}, 4, shared::proto::unlocked_classes(std::span(&chapel, 1))}});
    click("Create New");
    ASSERT_EQ(state(), AppState::CreateCharacter);
    step();
    const Entity warrior = button("Warrior"), rogue = button("Rogue"), priest = button("Priest");
    EXPECT_EQ(background(priest), designed::kButton);
    EXPECT_EQ(background(rogue), designed::kLockedClass) << "no tavern";

    click(priest);
    EXPECT_EQ(world().resource<Session>().pending_class, "Priest");
    EXPECT_EQ(background(priest), designed::kPressed);
    EXPECT_EQ(background(warrior), designed::kButton);
    EXPECT_EQ(text_of<ClassHintText>(), "");
    EXPECT_EQ(notice(), "");

    fill<CharNameField>("Mira");
    click("Create");
    EXPECT_EQ(sent(), (Sent{ClientMessage::CreateCharacter{"Mira", "Priest"}}));

    // The chapel is gone (a lower-case entry unlocks nothing): Priest stays chosen, dimmed and refused.
    deliver({SM::CharacterList{{}, 4, {"Warrior", "priest"}}});
    EXPECT_EQ(world().resource<Session>().pending_class, "Priest");
    EXPECT_EQ(background(priest), designed::kLockedClass);
    EXPECT_EQ(text_of<ClassHintText>(), "Locked — needs a Chapel on this server");
    click("Create");
    EXPECT_EQ(notice(), "Pick an unlocked class.");
    EXPECT_TRUE(sent().empty());
}

}  // namespace
