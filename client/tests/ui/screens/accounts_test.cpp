// The account administration screen: against a scripted server to see each request and each row, and
// against the local test server for the whole round of creating an account and the refusals.

#include <gtest/gtest.h>

#include "client/src/net.hpp"
#include "client/src/ui/screens/accounts.hpp"
#include "client/tests/screens_driver.hpp"
#include "tools/testserver/tests/server_thread.hpp"

namespace {
using namespace client;
using client::test::ScreensFixture;
namespace designed = client::test::designed;
namespace ui = engine::ui;
using engine::ecs::Entity;
using shared::proto::AdminAccountInfo;
using shared::proto::ClientMessage;
using SM = shared::proto::ServerMessage;
using Sent = std::vector<ClientMessage>;

// The peer answers nothing by itself: a test hands in each server message with deliver() and reads
// the client's requests with sent(), so both sides of the exchange are fixed by the test.
class AccountsScripted : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        connect();
        // The right has to be set before the screen is entered, because without it the screen
        // moves on to Characters in its first frame.
        res<Session>().is_admin = true;
        go_to(AppState::Accounts);
        // Entering asks for the list once. Reading that request here also takes it out of the
        // queue, so the first sent() of a test holds only what the test itself caused.
        EXPECT_EQ(sent(), (Sent{ClientMessage::AdminListAccounts{}}));
    }
    // Takes the requests off the peer, so each call returns only those since the last one. The 100
    // ms give a request time to arrive, which is what lets an empty result count as "nothing was
    // sent".
    std::vector<ClientMessage> sent() { return peer_.receive(std::chrono::milliseconds(100)); }
    // The rows of the list: each label with its colour and the toggle's text.
    struct Row {
        std::string label;
        ui::Color color;
        std::string toggle;
        bool operator==(const Row&) const = default;
    };
    // Walks two levels below the list root, column and then row, and reads the first child as the
    // label and the second as the toggle. A row with two children must therefore carry ui::Text on
    // its first child.
    std::vector<Row> rows() {
        std::vector<Row> out;
        for (Entity column : world().children(one<AccountListRoot>()))
            for (Entity row : world().children(column)) {
                const auto kids = world().children(row);
                // Lines without a toggle are no accounts: "(no accounts)" is on the screen while
                // this returns an empty list.
                if (kids.size() != 2) continue;
                const auto* text = world().get<ui::Text>(kids[0]);
                out.push_back({text->text, text->color, label_of(kids[1])});
            }
        return out;
    }
};

TEST_F(AccountsScripted, RowsShowTheListAndTogglesAskForTheOppositeRight) {
    deliver({SM::AdminAccounts{{AdminAccountInfo{"root", true, 2}, AdminAccountInfo{"guest", false, 0}}}});
    step();
    const std::vector<Row> want{{"root [ADMIN] (2 ch)", designed::kPressed, "Revoke"},
                                {"guest (0 ch)", designed::kText, "Grant"}};
    EXPECT_EQ(rows(), want);

    // The request carries the negated right: root is listed with true, so its toggle sends false,
    // and guest goes from false to true.
    click("Revoke");
    EXPECT_EQ(sent(), (Sent{ClientMessage::AdminSetAdmin{"root", false}}));
    click("Grant");
    EXPECT_EQ(sent(), (Sent{ClientMessage::AdminSetAdmin{"guest", true}}));
    EXPECT_EQ(rows(), want) << "nothing changes until the server's new list";

    // An empty list has to clear the two earlier rows as well, not only add the placeholder.
    deliver({SM::AdminAccounts{}});
    step();
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(shows("(no accounts)"));
}

TEST_F(AccountsScripted, CreateNeedsBothFieldsAndKeepsThem) {
    fill<AcctNameField>("newbie");
    click("Create Account");
    EXPECT_EQ(notice(), "Name and password required.");
    EXPECT_TRUE(sent().empty());

    // The é is two bytes in UTF-8, so the password has seven bytes but six characters and must
    // show six stars. The hex escape ends before the t because t is no hex digit.
    fill<AcctPassField>("s3cr\xC3\xA9t");
    EXPECT_EQ(text_of<AcctPassField>(), "******_") << "one star per character";
    click("Create Account");
    EXPECT_EQ(sent(), (Sent{ClientMessage::AdminCreateAccount{"newbie", "s3cr\xC3\xA9t"}}));
    EXPECT_EQ(value<AcctNameField>(), "newbie");
    EXPECT_EQ(value<AcctPassField>(), "s3cr\xC3\xA9t");

    deliver({SM::AdminActionFail{"Account already exists."}});
    EXPECT_EQ(notice(), "Account already exists.");
    click("Back");
    EXPECT_EQ(state(), AppState::Characters);
}

TEST_F(AccountsScripted, LosingTheRightLeavesTheScreen) {
    deliver({SM::AdminStatus{false}});
    step();
    EXPECT_EQ(state(), AppState::Characters);

    // Entered without the right: moved on in the first frame.
    go_to(AppState::Accounts);
    step();
    EXPECT_EQ(state(), AppState::Characters);
}

// The local test server: the first account administers it.
class AccountsLive : public ScreensFixture {
protected:
    // The server has to run before log_in() asks for its address. A failed ASSERT in SetUp keeps
    // the test body from running.
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        ScreensFixture::SetUp();
    }
    // Sends the request straight through NetClient instead of typing it, since the login form is
    // not under test here. It returns on the character screen, where the "Accounts" button is.
    void log_in(const char* name, bool create) {
        // Cleared so that the right used afterwards can only come from the server's answer.
        res<Session>().is_admin = false;
        auto& net = res<NetClient>();
        net.connect(server_.address());
        ASSERT_TRUE(step_until([&] { return world().resource<NetClient>().connected; }));
        go_to(AppState::Login);
        if (create)
            (void)net.send(ClientMessage{ClientMessage::CreateAccount{name, "pw"}});
        else
            (void)net.send(ClientMessage{ClientMessage::Login{name, "pw"}});
        ASSERT_TRUE(step_until([&] { return state() == AppState::Characters; }));
        step();
    }
    // Finds the toggle by its account name, because the button text is ambiguous once both
    // accounts are administrators and both say "Revoke". An unknown name fails the test and yields
    // an empty entity.
    Entity toggle_of(std::string_view name) {
        for (auto [e, t] : world().query<const AcctGrantToggle&>())
            if (t.name == name) return e;
        ADD_FAILURE() << "no toggle for " << name;
        return {};
    }
    // GoogleTest builds a new fixture for each test, so each one has its own server object.
    testserver::test::ServerThread server_;
};

TEST_F(AccountsLive, AnAdministratorCreatesAnAccountAndSeesItListed) {
    log_in("Boss", true);
    click("Accounts");
    ASSERT_EQ(state(), AppState::Accounts);
    // The server lists "Boss" as "boss", so the later lookups by name use lower case.
    ASSERT_TRUE(step_until([&] { return shows("boss [ADMIN] (0 ch)"); }));

    fill<AcctNameField>("Clerk");
    fill<AcctPassField>("pw");
    click("Create Account");
    ASSERT_TRUE(step_until([&] { return shows("clerk (0 ch)"); }));
    // The fields still hold Clerk and pw, so the second click repeats the same request and meets
    // the existing account.
    click("Create Account");
    ASSERT_TRUE(step_until([&] { return notice() == "Account already exists."; }));

    // Granting shows in the next list; revoking one's own right leaves the screen.
    click(toggle_of("clerk"));
    ASSERT_TRUE(step_until([&] { return shows("clerk [ADMIN] (0 ch)"); }));
    step();
    click(toggle_of("boss"));
    ASSERT_TRUE(step_until([&] { return state() == AppState::Characters; }));
    step();
    EXPECT_FALSE(find("Accounts"));

    // The server refuses a player who is no administrator, whatever the client sends.
    (void)res<NetClient>().send(ClientMessage{ClientMessage::AdminCreateAccount{"sneaky", "pw"}});
    ASSERT_TRUE(step_until([&] { return notice() == "You are not an administrator."; }));
    (void)res<NetClient>().send(ClientMessage{ClientMessage::AdminListAccounts{}});
    (void)res<NetClient>().send(ClientMessage{ClientMessage::AdminSetAdmin{"boss", true}});
    // Nothing visible should change, so there is no condition to wait for; 30 frames give the
    // answers time to arrive.
    step(30);
    // The two are boss and clerk.
    EXPECT_TRUE(world().resource<AdminAccounts>().accounts.size() == 2)
        << "the last list seen as administrator";
    EXPECT_FALSE(world().resource<Session>().is_admin);
}

}  // namespace
