// Every menu state entered the way a player reaches it, through the real assembly against the local
// test server: each shows its own screen and offers a way back, so no menu button leads to a dead end.
#include <gtest/gtest.h>

#include "client/src/ui/screens/join.hpp"
#include "client/src/ui/screens/login.hpp"
#include "client/tests/screens_driver.hpp"
#include "tools/testserver/tests/server_thread.hpp"

namespace {
using namespace client;
using client::test::ScreensFixture;
using engine::ecs::Entity;
namespace ui = engine::ui;

class MenuStates : public ScreensFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        ScreensFixture::SetUp();
    }
    // The one screen shown: its root's title.
    std::string screen_title() {
        const auto roots = all_with<MenuRoot>();
        if (roots.size() != 1) return fmt::format("{} screens", roots.size());
        const auto kids = world().children(roots.front());
        return kids.empty() ? std::string() : label_of(kids.front());
    }
    bool wait_for(AppState s) {
        return step_until([&] { return state() == s; });
    }
    struct Visit {
        const char* open;  // the button pressed on the screen before
        AppState state;
        const char* title;
        const char* back;  // its way back
        AppState back_to;
    };
    // Opens each screen in turn, checks its title and takes its way back.
    void visit_each(std::initializer_list<Visit> visits) {
        for (const Visit& v : visits) {
            SCOPED_TRACE(v.title);
            click(v.open);
            ASSERT_TRUE(wait_for(v.state));
            step();
            EXPECT_EQ(screen_title(), v.title);
            click(v.back);
            ASSERT_TRUE(wait_for(v.back_to));
            step();
        }
    }
    testserver::test::ServerThread server_;
};

TEST_F(MenuStates, EachScreenShowsAndLeadsBack) {
    // Ordered so that each screen is reached from the one before; the server's answers (connecting,
    // logging in as the first account, an administrator) are waited for where a step needs them.
    EXPECT_EQ(screen_title(), "VelmoraGame");
    ASSERT_TRUE(find("Quit Game")) << "the intro screen's way out";
    ASSERT_NO_FATAL_FAILURE(visit_each({
        {"Info", AppState::Info, "Game Info", "Back", AppState::Intro},
        {"Settings", AppState::Settings, "Settings", "Back", AppState::Intro},
        {"Join Server", AppState::JoinServer, "Join Server", "Back", AppState::Intro},
    }));

    // Deeper in: join, log in, and each screen behind the character list.
    click("Join Server");
    fill<IpField>(server_.address());
    click("Connect");
    ASSERT_TRUE(wait_for(AppState::Login));
    ASSERT_TRUE(step_until([&] { return find("Create Account").has_value(); }));
    step(2);
    EXPECT_EQ(screen_title(), "Login");
    fill<AccountField>("first");
    fill<PasswordField>("pw");
    click("Create Account");
    ASSERT_TRUE(wait_for(AppState::Characters));
    step();
    EXPECT_EQ(screen_title(), "Characters");

    ASSERT_NO_FATAL_FAILURE(visit_each({
        {"Create New", AppState::CreateCharacter, "Create Character", "Back", AppState::Characters},
        {"Accounts", AppState::Accounts, "Manage Accounts", "Back", AppState::Characters},
        {"Back", AppState::Login, "Login", "Back", AppState::JoinServer},
    }));
    EXPECT_EQ(screen_title(), "Join Server");
    click("Back");
    ASSERT_TRUE(wait_for(AppState::Intro));
    click("Quit Game");
    EXPECT_TRUE(app_->exit_requested());
}

}  // namespace
