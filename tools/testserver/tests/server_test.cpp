// The stand-in server driven over a real loopback socket, as the client would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "shared/src/map.hpp"
#include "shared/src/proto/framing.hpp"
#include "tools/testserver/server.hpp"
#include "tools/testserver/tests/server_thread.hpp"

namespace {

namespace proto = shared::proto;
using proto::ClientMessage;
using proto::ServerMessage;

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testserver::Config config;
        config.tick_hz = 50.0;
        ASSERT_TRUE(server_.start(config));
    }
    void TearDown() override {
        for (int fd : fds_)
            ::close(fd);
        server_.stop();
    }

    int connect_client() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server_.port());
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        fds_.push_back(fd);
        bufs_[fd];
        return fd;
    }
    void send(int fd, const ClientMessage& m) {
        const auto frame = proto::encode(m);
        ASSERT_EQ(::send(fd, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    }
    // Reads until a message of type M arrives (skipping others) or two seconds pass.
    template <class M>
    std::optional<M> expect(int fd) {
        auto& buf = bufs_[fd];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            auto msgs = proto::decode_frames(buf);
            if (!msgs.ok()) return std::nullopt;
            for (auto& m : msgs.value())
                pending_[fd].push_back(std::move(m));
            auto& q = pending_[fd];
            for (auto it = q.begin(); it != q.end(); ++it) {
                if (auto* hit = std::get_if<M>(&it->msg)) {
                    M out = std::move(*hit);
                    q.erase(q.begin(), it + 1);
                    return out;
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                uint8_t block[8192];
                const ssize_t n = ::recv(fd, block, sizeof block, 0);
                if (n <= 0) return std::nullopt;
                buf.insert(buf.end(), block, block + n);
            }
        }
        return std::nullopt;
    }

    testserver::test::ServerThread server_;
    std::vector<int> fds_;
    std::map<int, std::vector<uint8_t>> bufs_;
    std::map<int, std::vector<ServerMessage>> pending_;
};

TEST_F(ServerTest, AccountCharacterAndWorldRoad) {
    const int fd = connect_client();
    auto hello = expect<ServerMessage::ConnectOk>(fd);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->protocol_version, "0.19.0");

    send(fd, ClientMessage::Login{"Alice", "pw"});
    auto refused = expect<ServerMessage::LoginFail>(fd);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->reason.empty());

    send(fd, ClientMessage::CreateAccount{"Alice", "pw"});
    ASSERT_TRUE(expect<ServerMessage::CreateAccountOk>(fd));
    send(fd, ClientMessage::CreateAccount{"alice", "other"});
    ASSERT_TRUE(expect<ServerMessage::CreateAccountFail>(fd));

    send(fd, ClientMessage::CreateCharacter{"Bob", "Rogue"});  // locked without a tavern
    ASSERT_TRUE(expect<ServerMessage::CreateCharacterFail>(fd));
    send(fd, ClientMessage::CreateCharacter{"Bob", "Warrior"});
    ASSERT_TRUE(expect<ServerMessage::CreateCharacterOk>(fd));
    auto list = expect<ServerMessage::CharacterList>(fd);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->characters.size(), 1u);
    EXPECT_EQ(list->characters[0].name, "Bob");
    EXPECT_EQ(list->unlocked_classes, std::vector<std::string>{"Warrior"});

    send(fd, ClientMessage::SelectCharacter{"Bob"});
    ASSERT_TRUE(expect<ServerMessage::SelectCharacterOk>(fd));
    ASSERT_TRUE(expect<ServerMessage::PlayerData>(fd));
    auto full = expect<ServerMessage::WorldState>(fd);
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->data.full);
    ASSERT_TRUE(full->data.characters.contains("alice:bob"));
    EXPECT_FALSE(full->data.mobs.empty());
    EXPECT_TRUE(full->data.npcs.contains("smith"));
    const auto start = full->data.characters.at("alice:bob").position;

    send(fd, ClientMessage::Move{{1.0f, 0.0f}});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    proto::Vec2 moved = start;
    for (int i = 0; i < 20 && moved.x <= start.x; ++i) {
        auto partial = expect<ServerMessage::WorldState>(fd);
        ASSERT_TRUE(partial);
        EXPECT_FALSE(partial->data.full);
        moved = partial->data.characters.at("alice:bob").position;
    }
    EXPECT_GT(moved.x, start.x);

    send(fd, ClientMessage::Chat{"hello"});
    auto chat = expect<ServerMessage::Chat>(fd);
    while (chat && chat->text != "hello")
        chat = expect<ServerMessage::Chat>(fd);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->sender, "Bob");
}

TEST_F(ServerTest, NewCharactersStandClearOfTheChestAndMonstersWalkForwards) {
    const int fd = connect_client();
    ASSERT_TRUE(expect<ServerMessage::ConnectOk>(fd));
    send(fd, ClientMessage::CreateAccount{"Dora", "pw"});
    ASSERT_TRUE(expect<ServerMessage::CreateAccountOk>(fd));
    send(fd, ClientMessage::CreateCharacter{"Dee", "Warrior"});
    ASSERT_TRUE(expect<ServerMessage::CreateCharacterOk>(fd));
    send(fd, ClientMessage::SelectCharacter{"Dee"});
    auto full = expect<ServerMessage::WorldState>(fd);
    ASSERT_TRUE(full);

    // The shared chest stands on the map's spawn tile; the character enters on free dry ground beside it.
    const proto::Vec2 p = full->data.characters.at("dora:dee").position;
    const int32_t tx = static_cast<int32_t>(std::floor(p.x)), ty = static_cast<int32_t>(std::floor(p.y));
    const float chest_x = shared::map::SPAWN_TILE.x + 0.5f, chest_y = shared::map::SPAWN_TILE.y + 0.5f;
    EXPECT_GE(std::hypot(p.x - chest_x, p.y - chest_y), 1.5f);
    EXPECT_NE(shared::map::tile_kind(tx, ty), shared::map::TileKind::Water);
    EXPECT_FALSE(shared::map::prop_at(tx, ty));

    // Each monster's heading points the way it moves between two snapshots: (sin h, cos h) on the map,
    // the direction a model facing +z turns to under the heading.
    auto before = full->data.mobs;
    for (int round = 0; round < 3; ++round) {
        auto next = expect<ServerMessage::WorldState>(fd);
        ASSERT_TRUE(next);
        for (const auto& [id, m] : next->data.mobs) {
            SCOPED_TRACE(m.name);
            const proto::Vec2 a = before.at(id).position;
            const float dx = m.position.x - a.x, dy = m.position.y - a.y;
            const float len = std::hypot(dx, dy);
            if (len < 1e-3f || len > 1.0f) continue;  // no step, or the first jump onto the circle
            EXPECT_GT((dx * std::sin(m.facing) + dy * std::cos(m.facing)) / len, 0.95f);
        }
        before = next->data.mobs;
    }
}

TEST_F(ServerTest, PasswordChangeNeedsTheCurrentPasswordAndHoldsForTheRun) {
    const int fd = connect_client();
    ASSERT_TRUE(expect<ServerMessage::ConnectOk>(fd));
    send(fd, ClientMessage::ChangePassword{"pw", "new"});  // not logged in: ignored
    send(fd, ClientMessage::CreateAccount{"Alice", "pw"});
    ASSERT_TRUE(expect<ServerMessage::CreateAccountOk>(fd));
    struct Case {
        const char* old_password;
        const char* new_password;
        const char* refusal;  // none: accepted
    };
    const Case cases[] = {
        {"wrong", "new", "Current password is incorrect."},
        {"pw", "", "New password must be 1 to 32 characters."},
        {"pw", "123456789012345678901234567890123", "New password must be 1 to 32 characters."},
        {"pw", "new", nullptr},
        {"pw", "again", "Current password is incorrect."},
    };
    for (const Case& c : cases) {
        send(fd, ClientMessage::ChangePassword{c.old_password, c.new_password});
        if (c.refusal) {
            auto fail = expect<ServerMessage::PasswordChangeFail>(fd);
            ASSERT_TRUE(fail) << c.new_password;
            EXPECT_EQ(fail->reason, c.refusal);
        } else {
            ASSERT_TRUE(expect<ServerMessage::PasswordChangeOk>(fd));
        }
    }
    const int other = connect_client();
    ASSERT_TRUE(expect<ServerMessage::ConnectOk>(other));
    send(other, ClientMessage::Login{"alice", "pw"});
    ASSERT_TRUE(expect<ServerMessage::LoginFail>(other));
    send(other, ClientMessage::Login{"alice", "new"});
    ASSERT_TRUE(expect<ServerMessage::LoginOk>(other));
}

TEST(Heading, FollowsTheClientsTurnOfModelsFacingPlusZ) {
    struct Case {
        proto::Vec2 direction;
        float heading;
    };
    const float pi = 3.14159265f;
    for (const Case& c :
         {Case{{0, 1}, 0.0f}, Case{{1, 0}, pi / 2}, Case{{0, -1}, pi}, Case{{-1, 0}, -pi / 2}})
        EXPECT_NEAR(testserver::heading(c.direction), c.heading, 1e-6f)
            << c.direction.x << "," << c.direction.y;
}

TEST_F(ServerTest, HostileBytesCloseOnlyThatConnection) {
    const int bad = connect_client();
    const int good = connect_client();
    ASSERT_TRUE(expect<ServerMessage::ConnectOk>(bad));
    ASSERT_TRUE(expect<ServerMessage::ConnectOk>(good));
    const uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    ASSERT_EQ(::send(bad, junk, sizeof junk, 0), static_cast<ssize_t>(sizeof junk));
    // The bad peer is dropped: its read ends.
    EXPECT_FALSE(expect<ServerMessage::LoginOk>(bad));
    send(good, ClientMessage::CreateAccount{"Carol", "pw"});
    EXPECT_TRUE(expect<ServerMessage::CreateAccountOk>(good));
}

}  // namespace
