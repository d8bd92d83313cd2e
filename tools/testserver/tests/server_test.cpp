// The stand-in server driven over a real loopback socket, as the client would.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "shared/src/map.hpp"
#include "shared/src/proto/framing.hpp"
#include "tools/testserver/server.hpp"
#include "tools/testserver/tests/server_thread.hpp"
#include "tools/testserver/tests/wire_client.hpp"

namespace {

namespace proto = shared::proto;
using proto::ClientMessage;
using proto::ServerMessage;

// Checks the server's replies message by message over real sockets, with one direct test of the
// heading function that needs no server. GoogleTest builds a new fixture for each test, so a test
// starts with its own server and an empty list of clients. A test sends a request and then waits
// for the reply type it wants. That wait drops messages of other types on the way, so replies have
// to be awaited in the order the server sends them.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testserver::Config config;
        config.tick_hz = 50.0;
        // A failure here skips the test body but still runs TearDown, which copes because
        // ServerThread::stop() joins only a joinable thread.
        ASSERT_TRUE(server_.start(config));
    }
    void TearDown() override {
        // Closes the client sockets while the server still runs. References handed out by
        // connect_client() are dead from here on.
        clients_.clear();
        server_.stop();
    }

    testserver::test::WireClient& connect_client() {
        // The vector may move its elements when a second client is added. The unique_ptr keeps the
        // client itself in place, so a reference a test already holds stays valid.
        return *clients_.emplace_back(std::make_unique<testserver::test::WireClient>(server_.port()));
    }

    testserver::test::ServerThread server_;
    std::vector<std::unique_ptr<testserver::test::WireClient>> clients_;
};

TEST_F(ServerTest, AccountCharacterAndWorldRoad) {
    auto& client = connect_client();
    auto hello = client.expect<ServerMessage::ConnectOk>();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->protocol_version, "0.19.0");

    client.send(ClientMessage::Login{"Alice", "pw"});
    auto refused = client.expect<ServerMessage::LoginFail>();
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->reason.empty());

    client.send(ClientMessage::CreateAccount{"Alice", "pw"});
    ASSERT_TRUE(client.expect<ServerMessage::CreateAccountOk>());
    // Differs from the existing account only in case and must be refused, so account names are
    // unique regardless of case.
    client.send(ClientMessage::CreateAccount{"alice", "other"});
    ASSERT_TRUE(client.expect<ServerMessage::CreateAccountFail>());

    client.send(ClientMessage::CreateCharacter{"Bob", "Rogue"});  // locked without a tavern
    ASSERT_TRUE(client.expect<ServerMessage::CreateCharacterFail>());
    client.send(ClientMessage::CreateCharacter{"Bob", "Warrior"});
    ASSERT_TRUE(client.expect<ServerMessage::CreateCharacterOk>());
    auto list = client.expect<ServerMessage::CharacterList>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->characters.size(), 1u);
    EXPECT_EQ(list->characters[0].name, "Bob");
    EXPECT_EQ(list->unlocked_classes, std::vector<std::string>{"Warrior"});

    client.send(ClientMessage::SelectCharacter{"Bob"});
    ASSERT_TRUE(client.expect<ServerMessage::SelectCharacterOk>());
    ASSERT_TRUE(client.expect<ServerMessage::PlayerData>());
    auto full = client.expect<ServerMessage::WorldState>();
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->data.full);
    // The key is account and character name in lower case, joined by a colon, while the character
    // list above keeps the spelling "Bob".
    ASSERT_TRUE(full->data.characters.contains("alice:bob"));
    EXPECT_FALSE(full->data.mobs.empty());
    EXPECT_TRUE(full->data.npcs.contains("smith"));
    const auto start = full->data.characters.at("alice:bob").position;

    client.send(ClientMessage::Move{{1.0f, 0.0f}});
    // At 50 ticks a second this pause spans about 10 ticks, time for the move to show in the
    // snapshots.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    proto::Vec2 moved = start;
    // Snapshots sent before the move took effect may be queued first and still show the start
    // position, so up to 20 are read until x grows. If none shows it, the check after the loop
    // fails.
    for (int i = 0; i < 20 && moved.x <= start.x; ++i) {
        auto partial = client.expect<ServerMessage::WorldState>();
        ASSERT_TRUE(partial);
        EXPECT_FALSE(partial->data.full);
        moved = partial->data.characters.at("alice:bob").position;
    }
    EXPECT_GT(moved.x, start.x);

    client.send(ClientMessage::Chat{"hello"});
    auto chat = client.expect<ServerMessage::Chat>();
    // Passes over other chat lines. It ends with an empty result once no chat line arrives within
    // the five seconds each wait allows.
    while (chat && chat->text != "hello")
        chat = client.expect<ServerMessage::Chat>();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->sender, "Bob");
}

TEST_F(ServerTest, NewCharactersStandClearOfTheChestAndMonstersWalkForwards) {
    auto& client = connect_client();
    ASSERT_TRUE(client.expect<ServerMessage::ConnectOk>());
    client.send(ClientMessage::CreateAccount{"Dora", "pw"});
    ASSERT_TRUE(client.expect<ServerMessage::CreateAccountOk>());
    client.send(ClientMessage::CreateCharacter{"Dee", "Warrior"});
    ASSERT_TRUE(client.expect<ServerMessage::CreateCharacterOk>());
    client.send(ClientMessage::SelectCharacter{"Dee"});
    // Waiting straight for the snapshot drops the replies to the selection that come before it.
    auto full = client.expect<ServerMessage::WorldState>();
    ASSERT_TRUE(full);

    // The shared chest stands on the map's spawn tile; the character enters on free dry ground beside it.
    const proto::Vec2 p = full->data.characters.at("dora:dee").position;
    // A bare cast rounds towards zero and would put -0.5 on tile 0; floor gives tile -1.
    const int32_t tx = static_cast<int32_t>(std::floor(p.x)), ty = static_cast<int32_t>(std::floor(p.y));
    // Half a tile is added because the spawn tile is a whole index and the chest stands at the
    // tile's centre.
    const float chest_x = shared::map::SPAWN_TILE.x + 0.5f, chest_y = shared::map::SPAWN_TILE.y + 0.5f;
    // The centre of a neighbouring tile is 1.0 away, or about 1.41 diagonally, and both would
    // fail; two tiles away gives 2.0 and passes.
    EXPECT_GE(std::hypot(p.x - chest_x, p.y - chest_y), 1.5f);
    EXPECT_NE(shared::map::tile_kind(tx, ty), shared::map::TileKind::Water);
    EXPECT_FALSE(shared::map::prop_at(tx, ty));

    // Each monster's heading points the way it moves between two snapshots: (sin h, cos h) on the map,
    // the direction a model facing +z turns to under the heading.
    auto before = full->data.mobs;
    for (int round = 0; round < 3; ++round) {
        auto next = client.expect<ServerMessage::WorldState>();
        ASSERT_TRUE(next);
        for (const auto& [id, m] : next->data.mobs) {
            SCOPED_TRACE(m.name);
            // at() throws for an unknown id, so a monster must also be in the snapshot before.
            const proto::Vec2 a = before.at(id).position;
            const float dx = m.position.x - a.x, dy = m.position.y - a.y;
            const float len = std::hypot(dx, dy);
            if (len < 1e-3f || len > 1.0f) continue;  // no step, or the first jump onto the circle
            // The dot product of the unit step and the heading vector is the cosine of the angle
            // between them; 0.95 allows about 18 degrees. A step of (0.1, 0) gives 1 for heading
            // pi/2 and 0 for heading 0.
            EXPECT_GT((dx * std::sin(m.facing) + dy * std::cos(m.facing)) / len, 0.95f);
        }
        // Moves the base forward, so the next round measures one snapshot interval and not the
        // whole path.
        before = next->data.mobs;
    }
}

TEST_F(ServerTest, PasswordChangeNeedsTheCurrentPasswordAndHoldsForTheRun) {
    auto& client = connect_client();
    ASSERT_TRUE(client.expect<ServerMessage::ConnectOk>());
    client.send(ClientMessage::ChangePassword{"pw", "new"});  // not logged in: ignored
    client.send(ClientMessage::CreateAccount{"Alice", "pw"});
    ASSERT_TRUE(client.expect<ServerMessage::CreateAccountOk>());
    struct Case {
        const char* old_password;
        const char* new_password;
        const char* refusal;  // none: accepted
    };
    // The rows run in order on one account and depend on each other. The first three must leave
    // "pw" in force, the fourth replaces it, and so the fifth fails with the same old password.
    // The long entry has 33 characters, one over the limit.
    const Case cases[] = {
        {"wrong", "new", "Current password is incorrect."},
        {"pw", "", "New password must be 1 to 32 characters."},
        {"pw", "123456789012345678901234567890123", "New password must be 1 to 32 characters."},
        {"pw", "new", nullptr},
        {"pw", "again", "Current password is incorrect."},
    };
    for (const Case& c : cases) {
        client.send(ClientMessage::ChangePassword{c.old_password, c.new_password});
        if (c.refusal) {
            auto fail = client.expect<ServerMessage::PasswordChangeFail>();
            ASSERT_TRUE(fail) << c.new_password;
            EXPECT_EQ(fail->reason, c.refusal);
        } else {
            ASSERT_TRUE(client.expect<ServerMessage::PasswordChangeOk>());
        }
    }
    // A second connection shows that the change belongs to the account and not to the session that
    // made it.
    auto& other = connect_client();
    ASSERT_TRUE(other.expect<ServerMessage::ConnectOk>());
    other.send(ClientMessage::Login{"alice", "pw"});
    ASSERT_TRUE(other.expect<ServerMessage::LoginFail>());
    other.send(ClientMessage::Login{"alice", "new"});
    ASSERT_TRUE(other.expect<ServerMessage::LoginOk>());
}

TEST(Heading, FollowsTheClientsTurnOfModelsFacingPlusZ) {
    struct Case {
        proto::Vec2 direction;
        float heading;
    };
    const float pi = 3.14159265f;
    // The expected values equal atan2(x, y), with the angle growing from +y towards +x. The
    // comparison is on plain numbers, so an equivalent angle a full turn away, such as 3pi/2 for
    // -pi/2, would fail.
    for (const Case& c :
         {Case{{0, 1}, 0.0f}, Case{{1, 0}, pi / 2}, Case{{0, -1}, pi}, Case{{-1, 0}, -pi / 2}})
        EXPECT_NEAR(testserver::heading(c.direction), c.heading, 1e-6f)
            << c.direction.x << "," << c.direction.y;
}

TEST_F(ServerTest, HostileBytesCloseOnlyThatConnection) {
    auto& bad = connect_client();
    auto& good = connect_client();
    ASSERT_TRUE(bad.expect<ServerMessage::ConnectOk>());
    // Both greetings are read before the junk goes out, so the good connection is already open
    // when the other one is dropped.
    ASSERT_TRUE(good.expect<ServerMessage::ConnectOk>());
    const uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // Written to the raw socket because WireClient::send() can only produce well-formed frames.
    ASSERT_EQ(::send(bad.fd(), junk, sizeof junk, 0), static_cast<ssize_t>(sizeof junk));
    // The bad peer is dropped: its read ends.
    EXPECT_FALSE(bad.expect<ServerMessage::LoginOk>());
    good.send(ClientMessage::CreateAccount{"Carol", "pw"});
    EXPECT_TRUE(good.expect<ServerMessage::CreateAccountOk>());
}

}  // namespace
