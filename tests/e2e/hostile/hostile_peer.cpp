// A hostile game server for the end-to-end run: well-formed frames whose values no honest server sends.
// It answers one client's account creation with a refusal of close to a megabyte, its log-in with a
// character list holding an endless name, its entry with a world whose houses and depleted nodes lie at
// the ends of the 32-bit range and whose monsters stand at NaN, then keeps sending refusals and chat
// lines of thousands of characters and extreme numbers until the client leaves or the time is up.
//   velmora_hostile_peer <seconds>    prints "listening on 127.0.0.1:PORT"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "shared/src/proto/framing.hpp"

namespace {

namespace proto = shared::proto;
using SM = proto::ServerMessage;
using CM = proto::ClientMessage;
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// `count` copies of a three-byte code point: text that only a cut between sequences keeps valid.
std::string wide(size_t count) {
    std::string s;
    s.reserve(count * 3);
    for (size_t i = 0; i < count; ++i)
        s += "\xE6\x97\xA5";
    return s;
}

bool send_all(int fd, const SM& m) {
    const std::vector<uint8_t> bytes = proto::encode(m);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

proto::WorldSnapshot world(const std::string& account, const std::string& name) {
    proto::WorldSnapshot w;
    w.full = true;
    w.houses_rev = 1;
    w.chest_rev = 1;
    proto::CharacterSnapshot me;
    me.key = account + ":" + name;
    me.account = account;
    me.name = name;
    me.class_ = "Warrior";
    me.level = std::numeric_limits<uint32_t>::max();
    me.xp = kMin;
    me.position = {160.5f, 500.5f};
    me.health = kMin;
    me.max_health = 0;
    w.characters[me.key] = me;
    proto::CharacterSnapshot other = me;
    other.key = "x:" + wide(5000);
    other.name = wide(5000);
    other.position = {kNaN, kInf};
    other.facing = kNaN;
    w.characters[other.key] = other;
    w.mobs[kMax] = proto::MobSnapshot{.id = uint32_t(kMax),
                                      .name = wide(20000),
                                      .position = {162.0f, 502.0f},
                                      .facing = kInf,
                                      .health = kMax,
                                      .max_health = kMin,
                                      .level = kMin};
    w.mobs[7] = proto::MobSnapshot{.id = 7, .name = "nan", .position = {kNaN, 500.0f}};
    w.npcs["n"] =
        proto::NpcSnapshot{.id = "n", .name = wide(20000), .level = 0, .position = {158.0f, 498.0f}};
    for (auto [x, y] : {std::pair{kMax, kMax}, {kMax - 31, 5}, {kMin, kMin}, {5, kMax - 1}}) {
        w.depleted_nodes.push_back({x, y, kNaN});
        w.houses.push_back({.tx = x, .ty = y, .owner = wide(3000), .placed_by = wide(3000)});
    }
    w.chat_log = {{wide(20000), wide(100000), 1}};
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lfd, 4) != 0) return 1;
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    std::printf("listening on 127.0.0.1:%u\n", unsigned(ntohs(a.sin_port)));
    std::fflush(stdout);

    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pollfd lp{lfd, POLLIN, 0};
    if (::poll(&lp, 1, int(seconds * 1000)) <= 0) return 1;
    const int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return 1;
    send_all(fd, SM::ConnectOk{"0.19.0", true});

    std::vector<uint8_t> buf;
    std::string account = "acct";
    bool in_world = false;
    int round = 0;
    auto next_round = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            uint8_t block[65536];
            const ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n <= 0) break;  // the client left
            buf.insert(buf.end(), block, block + n);
            auto msgs = proto::decode_frames<CM>(buf);
            if (!msgs.ok()) break;
            for (CM& m : msgs.value()) {
                if (auto* c = std::get_if<CM::CreateAccount>(&m.msg)) {
                    account = c->account_name;
                    // Close to the frame cap: what the login screen's notice must not lay out whole.
                    send_all(fd, SM::CreateAccountFail{wide(330000)});
                    // The client reads at most one maximal frame between two polls (more ends the
                    // connection, as specified): let it take this one first.
                    ::usleep(500000);
                } else if (std::get_if<CM::Login>(&m.msg)) {
                    send_all(fd, SM::LoginOk{{{"Hero", "Warrior", 1, {}}, {wide(50000), wide(50000), 0, {}}},
                                             false,
                                             std::numeric_limits<uint32_t>::max()});
                } else if (auto* s = std::get_if<CM::SelectCharacter>(&m.msg)) {
                    send_all(fd, SM::SelectCharacterOk{});
                    send_all(fd, SM::WorldState{world(account, s->character_name)});
                    in_world = true;
                    next_round = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                }
            }
        }
        if (!in_world || std::chrono::steady_clock::now() < next_round) continue;
        // Four times a second: refusals that become "[SERVER]" lines, chat, and extreme numbers; about
        // 40 kB, so that a slow frame of the client never has more than a maximal frame waiting.
        next_round += std::chrono::milliseconds(250);
        ++round;
        const bool sent =
            send_all(fd, SM::BuyItemFail{wide(3000)}) &&
            send_all(fd, SM::Chat{wide(1000), wide(9000), kMax, round % 2 == 0}) &&
            send_all(fd, SM::GatherStart{kMax, kMin, kNaN}) && send_all(fd, SM::Xp{kMin, {kInf, kNaN}}) &&
            send_all(fd, SM::CorpseLoot{uint32_t(round), {{wide(100), kMax, kMin, wide(10)}}, kMin}) &&
            send_all(fd, SM::HouseChest{kMax, kMax, {}, std::numeric_limits<int64_t>::min()});
        if (!sent) break;
    }
    ::close(fd);
    ::close(lfd);
    return 0;
}
